#pragma once
// A small stand-in for the system registry: keys below root keys, each with
// named values of a type and a size in bytes. There is no system registry on
// this desktop; the keys the program reads are answered from what is
// installed here, and tests install a store of their own.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>

namespace platform {

using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;

inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

inline constexpr uint32_t KEY_ALL_ACCESS = 0x2003F;

// Results of the calls: 0 is success.
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_INVALID_HANDLE = 6;
inline constexpr long ERROR_MORE_DATA = 234;

struct RegistryValue {
  uint32_t type = REG_NONE;
  QByteArray data;  // exactly the stored bytes
};

class RegistryStore {
 public:
  void CreateKey(HKEY root, const QString& key);
  void SetValue(HKEY root, const QString& key, const QString& name, RegistryValue value);
  // A string, stored with its terminating zero unless told otherwise.
  void SetString(HKEY root, const QString& key, const QString& name, const QString& text,
                 bool terminatingZero = true);
  void SetDword(HKEY root, const QString& key, const QString& name, uint32_t number);

  bool HasKey(HKEY root, const QString& key) const;
  std::optional<RegistryValue> Value(HKEY root, const QString& key, const QString& name) const;

 private:
  // Key paths compare without regard to case, as the registry's do.
  static QString path(HKEY root, const QString& key);
  std::map<QString, std::map<QString, RegistryValue>> keys_;
};

// The store the calls read: the one set by setRegistryStore, else the
// desktop's own (built once, see DesktopRegistry).
void setRegistryStore(std::optional<RegistryStore> store);

// The desktop's store: the system-information keys answered from the first
// well-known system-information tool found on PATH; empty when there is none.
RegistryStore DesktopRegistry();

// Opens key below root; on success result is a handle for the other calls.
long RegOpenKeyEx(HKEY root, const QString& key, uint32_t options, uint32_t access, HKEY& result);
// Copies the value's bytes to the front of buffer, of which the first size
// bytes are available, and sets type and size to the value's. A value larger
// than size gives ERROR_MORE_DATA with size set to what it needs.
long RegQueryValueEx(HKEY key, const QString& name, uint32_t& type, QByteArray& buffer,
                     uint32_t& size);
long RegCloseKey(HKEY key);

}  // namespace platform
