/*
 * Answers registry-style calls from a map in memory instead of a system registry. RegOpenKeyEx
 * checks that the key exists and hands out a number; RegQueryValueEx uses it to find the root and
 * key again and copies the value out; RegCloseKey forgets it. These calls share one State, which
 * reads from the store set by setRegistryStore or, without one, from a store built from the tools
 * found on PATH.
 */
#include "platform/desktop/registry.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>

namespace platform {

namespace {

const QString kInfoPathKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString kInfoFolderKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");

// Well-known system-information programs of Linux desktops, the dedicated
// ones before the system monitors that also show the machine.
const char* const kSystemInfoTools[] = {
    "hardinfo2",
    "hardinfo",
    "kinfocenter",
    "cpu-x",
    "lshw-gtk",
    "gnome-system-monitor",
    "mate-system-monitor",
    "xfce4-taskmanager",
    "lxtask",
};

// A handle keeps the names of its root and key rather than a pointer into a store, so it stays
// usable when the store is rebuilt or replaced. Numbering starts at 1 because 0 is what a failed
// open leaves in the result.
struct State {
  std::optional<RegistryStore> replaced;
  RegistryStore desktop;
  std::map<HKEY, std::pair<HKEY, QString>> open;  // handle -> root and key
  HKEY nextHandle = 1;
};

State& state() {
  static State s;
  return s;
}

const RegistryStore& store() {
  State& s = state();
  return s.replaced ? *s.replaced : s.desktop;
}

// Accepts the whole range from 0x80000000 to 0x80000006, which is wider than the three roots
// declared in the header.
bool isRootKey(HKEY key) { return key >= HKEY_CLASSES_ROOT && key <= 0x80000006; }

}  // namespace

// Makes one map key from both parts: HKEY_LOCAL_MACHINE with "Software\Foo\" gives
// "80000002\software\foo". Every access must go through it, or the same key would be stored under
// two spellings.
QString RegistryStore::path(HKEY root, const QString& key) {
  QString normal = key.toLower();
  while (normal.endsWith(QLatin1Char('\\'))) normal.chop(1);
  return QString::number(root, 16) + QLatin1Char('\\') + normal;
}

// Indexing adds the key without values, or leaves an existing one as it is. Parent keys are not
// created, so HasKey doesn't find them.
void RegistryStore::CreateKey(HKEY root, const QString& key) { keys_[path(root, key)]; }

void RegistryStore::SetValue(HKEY root, const QString& key, const QString& name,
                             RegistryValue value) {
  keys_[path(root, key)][name.toLower()] = std::move(value);
}

void RegistryStore::SetString(HKEY root, const QString& key, const QString& name,
                              const QString& text, bool terminatingZero) {
  QByteArray bytes = text.toUtf8();
  // The zero counts towards the value's size: "abc" is stored as 4 bytes.
  if (terminatingZero) bytes.append('\0');
  SetValue(root, key, name, {REG_SZ, bytes});
}

void RegistryStore::SetDword(HKEY root, const QString& key, const QString& name, uint32_t number) {
  QByteArray bytes(4, '\0');
  // Stores the lowest byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02
  // 01.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
  SetValue(root, key, name, {REG_DWORD, bytes});
}

bool RegistryStore::HasKey(HKEY root, const QString& key) const {
  return keys_.count(path(root, key)) != 0;
}

std::optional<RegistryValue> RegistryStore::Value(HKEY root, const QString& key,
                                                  const QString& name) const {
  const auto k = keys_.find(path(root, key));
  if (k == keys_.end()) return std::nullopt;
  const auto v = k->second.find(name.toLower());
  if (v == k->second.end()) return std::nullopt;
  return v->second;
}

// Passing nullopt goes back to the desktop's store. Open handles stay open and read from whichever
// store is current.
void setRegistryStore(std::optional<RegistryStore> store) { state().replaced = std::move(store); }

RegistryStore DesktopRegistry() {
  RegistryStore desktop;
  for (const char* tool : kSystemInfoTools) {
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(tool));
    if (found.isEmpty()) continue;
    desktop.SetString(HKEY_LOCAL_MACHINE, kInfoPathKey, QStringLiteral("PATH"), found);
    desktop.SetString(HKEY_LOCAL_MACHINE, kInfoFolderKey, QStringLiteral("MSINFO"),
                      QFileInfo(found).absolutePath());
    // The first tool found wins, so the order of kSystemInfoTools is the order of preference.
    break;
  }
  return desktop;
}

long RegOpenKeyEx(HKEY root, const QString& key, uint32_t /*options*/, uint32_t /*access*/,
                  HKEY& result) {
  State& s = state();
  result = 0;
  // Only root keys are accepted as the starting point; a handle from an earlier open is refused.
  if (!isRootKey(root)) return ERROR_INVALID_HANDLE;
  // What is installed may change while the program runs: look again.
  if (!s.replaced) s.desktop = DesktopRegistry();
  if (!store().HasKey(root, key)) return ERROR_FILE_NOT_FOUND;
  result = s.nextHandle++;
  s.open[result] = {root, key};
  return ERROR_SUCCESS;
}

long RegQueryValueEx(HKEY key, const QString& name, uint32_t& type, QByteArray& buffer,
                     uint32_t& size) {
  const State& s = state();
  const auto it = s.open.find(key);
  if (it == s.open.end()) return ERROR_INVALID_HANDLE;
  // Looked up anew on each call, so a value that has gone since the key was opened gives
  // ERROR_FILE_NOT_FOUND.
  const auto value = store().Value(it->second.first, it->second.second, name);
  if (!value) return ERROR_FILE_NOT_FOUND;
  const auto needed = static_cast<uint32_t>(value->data.size());
  // The smaller of the two limits holds, so a size larger than the buffer can't cause a write past
  // its end.
  const uint32_t available = std::min<uint32_t>(size, static_cast<uint32_t>(buffer.size()));
  type = value->type;
  // Set before the check so the caller learns what to allocate: "/usr/bin/hardinfo" with its zero
  // needs 18 bytes, and a call with size 10 gets ERROR_MORE_DATA and 18.
  size = needed;
  if (needed > available) return ERROR_MORE_DATA;
  if (needed > 0) std::memcpy(buffer.data(), value->data.constData(), needed);
  return ERROR_SUCCESS;
}

long RegCloseKey(HKEY key) {
  // Root keys are never entered in the table, so closing one does nothing and succeeds. Closing
  // another handle twice gives ERROR_INVALID_HANDLE the second time.
  if (isRootKey(key)) return ERROR_SUCCESS;
  return state().open.erase(key) != 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace platform
