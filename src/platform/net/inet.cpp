/*
 * Fetches one http or https address with libcurl and returns the body as text. A request first
 * turns the URL into an escaped, parsed and normalised address, so a bad one raises before the
 * transfer handle is touched. The easy handle is created on first use and kept in the object,
 * while the body and the error text live only as long as the call. During the transfer a write
 * callback gathers the body and enforces the size limit, and afterwards any curl failure is
 * translated into one of the program's error numbers and raised.
 */
#include "platform/net/inet.h"

#include <curl/curl.h>

#include <QByteArray>
#include <memory>
#include <mutex>

#include "platform/core/errors.h"
#include "platform/core/version.h"

namespace platform {
namespace {

void ensureGlobalInit() {
  // The flag is shared by all Inet objects, so threads making their first request together wait
  // here until the one initialisation is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

long envMilliseconds(const char* name, long fallback) {
  bool ok = false;
  // An unset variable, text such as "3s", zero and negative numbers all give the fallback; "250"
  // gives 250. Zero must not get through, because curl reads a total timeout of 0 as no limit.
  const long value = qEnvironmentVariable(name).toLong(&ok);
  return ok && value > 0 ? value : fallback;
}

// Bytes an address may not carry as they stand become %XX; everything else,
// existing escapes included, passes unchanged.
QByteArray escapeForAddress(const QString& url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const QByteArray raw = url.toUtf8();
  QByteArray out;
  out.reserve(raw.size());
  for (const char c : raw) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and spoil both the
    // comparison and the table index. As unsigned, "é" (C3 A9 in UTF-8) becomes %C3%A9.
    const auto b = static_cast<unsigned char>(c);
    const bool unsafe = b <= 0x20 || b >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' ||
                        c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
    if (unsafe) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// Parses the address and admits only http and https with a host; returns the
// normalised form that is handed to the transfer.
QByteArray checkedAddress(const QString& url) {
  const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) raise(err::kInetInitFailed, ErrorText(err::kOutOfMemory));
  const QByteArray escaped = escapeForAddress(url);
  // With flags 0 curl guesses no scheme, so "example.com/x" is refused here instead of being taken
  // for http.
  if (const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, escaped.constData(), 0))
    raise(err::kInetInvalidUrl, ErrorText(err::kInetInvalidUrl) + QStringLiteral(": ") +
                                    QString::fromUtf8(curl_url_strerror(rc)));

  char* schemeOut = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &schemeOut, 0);
  const CurlString scheme(schemeOut);
  const QByteArray schemeText = scheme ? QByteArray(scheme.get()).toLower() : QByteArray();
  if (schemeText != "http" && schemeText != "https")
    raise(err::kInetUnsupportedScheme,
          ErrorText(err::kInetUnsupportedScheme) +
              QStringLiteral(": only http and https addresses are requested"));

  char* hostOut = nullptr;
  curl_url_get(parsed.get(), CURLUPART_HOST, &hostOut, 0);
  const CurlString host(hostOut);
  // The pointer stays null when curl finds no host, so both null and empty text count as missing.
  if (!host || !*host.get())
    raise(err::kInetInvalidUrl, ErrorText(err::kInetInvalidUrl) + QStringLiteral(": no host"));

  char* fullOut = nullptr;
  if (const CURLUcode rc = curl_url_get(parsed.get(), CURLUPART_URL, &fullOut, 0))
    raise(err::kInetInvalidUrl, ErrorText(err::kInetInvalidUrl) + QStringLiteral(": ") +
                                    QString::fromUtf8(curl_url_strerror(rc)));
  const CurlString full(fullOut);
  return QByteArray(full.get());
}

struct Sink {
  QByteArray body;
  bool overflow = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const size_t bytes = size * count;
  // Tested before appending, in 64 bits, so the body never exceeds the limit. A body of exactly
  // 1048576 bytes passes; 1048000 bytes held plus 1000 arriving do not.
  if (static_cast<int64_t>(sink.body.size()) + static_cast<int64_t>(bytes) > Inet::kMaxBodyBytes) {
    sink.overflow = true;
    return 0;  // anything short of bytes aborts the transfer
  }
  sink.body.append(data, static_cast<qsizetype>(bytes));
  return bytes;
}

// Folds curl's many result codes into the few numbers callers tell apart; codes not listed become
// the general transfer failure.
int32_t numberOf(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return err::kInetInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return err::kInetUnsupportedScheme;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return err::kInetCannotResolve;
    case CURLE_COULDNT_CONNECT:
      return err::kInetCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return err::kInetTimedOut;
    case CURLE_FILESIZE_EXCEEDED:
    // A write error means the answer was too large, because collect returns a short count only
    // when the limit is passed.
    case CURLE_WRITE_ERROR:
      return err::kInetAnswerTooLarge;
    case CURLE_TOO_MANY_REDIRECTS:
      return err::kInetTooManyRedirects;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return err::kInetSecureChannel;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return err::kInetConnectionLost;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return err::kInetInitFailed;
    default:
      return err::kInetTransferFailed;
  }
}

}  // namespace

struct Inet::Handle {
  std::unique_ptr<CURL, EasyDeleter> easy;
};

Inet::Inet() = default;
// Defined here, where Handle is complete, because the unique_ptr member needs the full type to
// delete it.
Inet::~Inet() = default;

QString Inet::OpenURL() {
  const QByteArray address = checkedAddress(URL);

  ensureGlobalInit();
  // The handle outlives the call so that later requests can reuse its connections. It also means
  // one Inet must not run OpenURL on two threads at once.
  if (!handle_) handle_ = std::make_unique<Handle>();
  if (!handle_->easy) handle_->easy.reset(curl_easy_init());
  CURL* const curl = handle_->easy.get();
  if (!curl) raise(err::kInetInitFailed);
  curl_easy_reset(curl);  // options from the last request go; open connections stay

  Sink sink;
  // Starts out empty, so that after a failure an empty buffer shows that curl wrote no details.
  char message[CURL_ERROR_SIZE] = {};
  static const QByteArray userAgent =
      QByteArrayLiteral("Pixorra/") + QByteArray::number(App::Major) + '.' +
      QByteArray::number(App::Minor) + '.' + QByteArray::number(App::Revision);
  curl_easy_setopt(curl, CURLOPT_URL, address.constData());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   envMilliseconds("PIXORRA_HTTP_CONNECT_TIMEOUT_MS", kDefaultConnectTimeoutMs));
  // Bounds the whole transfer, connecting and redirects included, so it also cuts short a longer
  // connect timeout.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   envMilliseconds("PIXORRA_HTTP_TIMEOUT_MS", kDefaultTimeoutMs));
  // Refuses an answer whose announced length is too large before its body is read; collect covers
  // answers that announce none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.constData());

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);  // message dies with this frame
  if (rc != CURLE_OK) {
    // Asked first, because curl itself would report only a failed write, not that the size limit
    // was the cause.
    if (sink.overflow)
      raise(err::kInetAnswerTooLarge,
            QStringLiteral("The answer is larger than %1 bytes").arg(kMaxBodyBytes));
    const QString detail = message[0] ? QString::fromUtf8(message).trimmed()
                                      : QString::fromUtf8(curl_easy_strerror(rc));
    raise(numberOf(rc), detail);
  }
  return QString::fromUtf8(sink.body);
}

}  // namespace platform
