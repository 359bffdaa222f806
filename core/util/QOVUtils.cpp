/*
 * Gathers static helpers behind the game's scripts and framework: language choice, device numbers,
 * digests, escaping, scene lookups, crash-report forwarding and a stopwatch. Answers that are
 * costly or must stay stable are worked out on first use and kept in static members, where 0, an
 * empty string or an empty optional means not computed yet. Digest helpers feed the device
 * numbers, which feed the opening test, and the language resolver feeds the Arabic and Korean
 * checks. Crash-report calls pass through only once the started flag is set. ResetCaches returns
 * the cached state to its defaults.
 */
#include "core/util/QOVUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "core/base/Formatter.h"
#include "core/base/QOVConf.h"
#include "core/base/QOVDef.h"
#include "core/base/QOVLog.h"
#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "engine/app/Prefs.h"
#include "engine/app/Screen.h"
#include "engine/app/SystemInfo.h"
#include "engine/app/Utf8.h"
#include "engine/native/CrashReportService.h"
#include "engine/native/NativeBridge.h"
#include "engine/object/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/runtime/ResetRegistry.h"
#include "platform/QOVSDK.h"
#include "script/LuaManager.h"
#include "script/StringExt.h"

namespace qov {

bool QOVUtils::CrashReportInited = false;
// Both state integers use 0 for not asked yet, 1 for yes and -1 for no, so a "no" is remembered as
// well as a "yes".
int QOVUtils::firstStartState_ = 0;
int QOVUtils::onPCState_ = 0;
std::string QOVUtils::deviceRecord_;
bool QOVUtils::stopwatchEnabled_ = false;
// Holds a value only while the stopwatch runs; the first stop empties it, so later stops add no
// more time.
std::optional<QOVUtils::Clock::time_point> QOVUtils::stopwatchStart_;
// Empty until the first start, which is how StopStopwatch tells "never started" from a measured
// zero.
std::optional<QOVUtils::Clock::duration> QOVUtils::stopwatchElapsed_;

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = engine::ResetRegistry::Add([] {
    QOVUtils::ResetCaches();
    // ResetCaches leaves this flag alone, so a new runtime has to clear it here; otherwise the
    // wrappers would forward to a service that has not started in that runtime.
    QOVUtils::CrashReportInited = false;
});

constexpr std::string_view kTag = "QOVUtils";
constexpr std::string_view kDefaultLang = "en_us";
// Bounds the walk up the parents: a path holds the object and at most ten ancestors, eleven names
// in all.
constexpr int kMaxPathDepth = 10;

using Json = nlohmann::ordered_json;

// The device facts of the funnel events, gathered on the first full event.
struct SystemRecord {
    Json json = Json::object();
    bool filled = false;
};

// A function-local static is built on first use, so it does not depend on the order in which
// static objects are initialised.
SystemRecord& Record() {
    static SystemRecord record;
    return record;
}

// The JSON type is ordered, so the keys are written in the order of these assignments.
void FillRecord(Json& r) {
    using engine::SystemInfo;
    r["operatingSystem"] = SystemInfo::operatingSystem();
    r["processorCount"] = SystemInfo::processorCount();
    r["processorFrequency"] = SystemInfo::processorFrequency();
    r["processorType"] = SystemInfo::processorType();
    r["systemMemorySize"] = SystemInfo::systemMemorySize();
    r["graphicsDeviceName"] = SystemInfo::graphicsDeviceName();
    r["graphicsDeviceVersion"] = SystemInfo::graphicsDeviceVersion();
    r["graphicsMemorySize"] = SystemInfo::graphicsMemorySize();
    r["maxTextureSize"] = SystemInfo::maxTextureSize();
    r["graphicsShaderLevel"] = SystemInfo::graphicsShaderLevel();
    r["supportsComputeShaders"] = SystemInfo::Supports("computeShaders") ? 1 : 0;
    r["platform"] = engine::Application::platformName();
    r["dpi"] = engine::Screen::dpi();
}

// Accepts ASCII characters only, which is why callers can narrow an accepted unit to char without
// losing anything.
bool IsUnreserved(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

// The high four bits come first, so 0x2F becomes "%2F".
void AppendEscapedByte(std::string& out, uint8_t b) {
    out += '%';
    out += QOVUtils::HexUpperChars[b >> 4];
    out += QOVUtils::HexUpperChars[b & 0x0F];
}

// Splits the code point into UTF-8 bytes and escapes each one. U+00E9 takes the two-byte branch:
// 0xC0 | 3 and 0x80 | 0x29 give "%C3%A9". The three-byte branch would also encode a surrogate, so
// callers must replace a lone one with U+FFFD beforehand.
void AppendEscapedCodePoint(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        AppendEscapedByte(out, static_cast<uint8_t>(cp));
    } else if (cp < 0x800) {
        AppendEscapedByte(out, static_cast<uint8_t>(0xC0 | (cp >> 6)));
        AppendEscapedByte(out, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        AppendEscapedByte(out, static_cast<uint8_t>(0xE0 | (cp >> 12)));
        AppendEscapedByte(out, static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        AppendEscapedByte(out, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else {
        AppendEscapedByte(out, static_cast<uint8_t>(0xF0 | (cp >> 18)));
        AppendEscapedByte(out, static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
        AppendEscapedByte(out, static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        AppendEscapedByte(out, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    }
}

// Changes only A to Z, so the result does not depend on the process locale and UTF-8 bytes above
// 0x7F pass through untouched.
std::string ToLowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// The first supported code that contains the code's language part followed by "_"
// (the whole code and "_" when it has no "_"); "" when none does.
std::string FirstSupportedByPrefix(const std::string& code, const std::vector<std::string>& langs) {
    // "pt_br" is cut to "pt_", which finds "pt_pt" in a list of "en_us" and "pt_pt". Without an
    // underscore find returns npos, substr keeps the whole code, and "pt" also becomes "pt_". List
    // order decides between several regions of one language.
    const std::string piece = code.substr(0, code.find('_')) + "_";
    for (const std::string& lang : langs) {
        if (lang.find(piece) != std::string::npos) {
            return lang;
        }
    }
    return {};
}

bool IsListed(const std::string& code, const std::vector<std::string>& langs) {
    for (const std::string& lang : langs) {
        if (lang == code) {
            return true;
        }
    }
    return false;
}

std::string DeviceLang() {
    return QOVSDK::GetDeviceLang();
}

// Gives an empty id while there is no bridge instance; the device numbers below are then computed
// from that empty id.
std::string DeviceID() {
    QOVSDK* sdk = QOVSDK::Instance();
    return sdk ? sdk->GetDeviceID() : std::string();
}

struct EvpCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using EvpCtx = std::unique_ptr<EVP_MD_CTX, EvpCtxFree>;

using Digest = std::array<uint8_t, 16>;

// False unless the library reports success and exactly 16 bytes were written, so callers must not
// read the digest after a false.
bool Md5(std::span<const uint8_t> bytes, Digest& out) {
    unsigned int length = 0;
    return EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_md5(), nullptr) == 1 &&
           length == out.size();
}

std::string Hex(const Digest& d) {
    static constexpr char kLower[] = "0123456789abcdef";
    std::string out(d.size() * 2, '0');
    for (size_t i = 0; i < d.size(); ++i) {
        out[2 * i] = kLower[d[i] >> 4];
        out[2 * i + 1] = kLower[d[i] & 0x0F];
    }
    return out;
}

// Owns one file descriptor and closes it on every return path. Copying is deleted because two
// owners would close the same number twice, possibly after it had been reused for another file.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        // A failed open leaves a negative number here, and there is nothing to close.
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Big enough that the digest, not the system calls, sets the pace.
constexpr size_t kReadChunk = 1 << 20;

}  // namespace

// ---- first start and the funnel

bool QOVUtils::IsFirstStart() {
    if (firstStartState_ == 0) {
        // A missing key and a stored empty text both count as a first start. The answer is fixed
        // at the first ask, so storing a version later in the same run does not end the funnel
        // halfway.
        firstStartState_ = engine::Prefs::GetString("__version__", "").empty() ? 1 : -1;
    }
    return firstStartState_ == 1;
}

void QOVUtils::LogGameLoginEvent(const std::string& desc, int stageId,
                                 const std::string& appVersion, bool simple) {
    if (!IsFirstStart()) {
        return;
    }
    std::string info = desc;
    if (!simple) {
        SystemRecord& record = Record();
        // The device facts are read once and reused for later stages; only the stage text changes
        // between events.
        if (!record.filled) {
            FillRecord(record.json);
            record.filled = true;
        }
        // The first full event appends this key after the device facts; later events overwrite its
        // value in place, so the record does not grow.
        record.json["stageDesc"] = desc;
        // Device names are outside text: a broken byte must not stop the event.
        info = record.json.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    // The line is logged even when there is no bridge to forward the event to.
    engine::Logger::Log(info);
    if (QOVSDK* sdk = QOVSDK::Instance()) {
        sdk->LogGameLoginEvent(info, stageId, appVersion);
    }
}

// ---- language

std::string QOVUtils::GetSetLang() {
    // The file on the card wins over the stored preference, which is read only when the file gives
    // nothing. An empty result means that neither source names a language.
    std::string code =
        QOVSDK::ReadSDCardFile(Format(std::string(QOVDef::LangFormat), QOVDef::PkgName()));
    if (code.empty()) {
        code = engine::Prefs::GetString(QOVDef::PrefLangKey, "");
    }
    return code;
}

// Resolves in this order: cached value, set language, device language, special mapping, exact list
// entry, same language in another region, and finally the default. The default is cached like any
// other result, so the configuration lists must be loaded before the first call, or "en_us" stays
// until the cache is cleared.
std::string QOVUtils::GetGameLang() {
    if (!GameLang.empty()) {
        return GameLang;
    }
    std::string code = GetSetLang();
    if (code.empty()) {
        code = DeviceLang();
    }
    std::string result(kDefaultLang);
    if (!code.empty()) {
        if (QOVConf::SpecialLangs) {
            // The mapping is applied once and before the list lookup, so the replacement code must
            // itself be supported, exactly or by its language part, to be chosen.
            if (auto it = QOVConf::SpecialLangs->find(code); it != QOVConf::SpecialLangs->end()) {
                code = it->second;
            }
        }
        if (QOVConf::SupportLangs) {
            if (IsListed(code, *QOVConf::SupportLangs)) {
                result = code;
            } else if (std::string found = FirstSupportedByPrefix(code, *QOVConf::SupportLangs);
                       !found.empty()) {
                result = found;
            }
        }
    }
    GameLang = result;
    return result;
}

// Returns the raw code with neither the special mapping nor the supported list applied, so it can
// differ from GetGameLang. Nothing is cached here, so a changed setting shows at the next call.
std::string QOVUtils::GetGameLangCode() {
    std::string code = GetSetLang();
    if (code.empty()) {
        code = DeviceLang();
    }
    return code.empty() ? std::string(kDefaultLang) : code;
}

// Follows the device only and ignores a language set by file or preference.
std::string QOVUtils::GetTransLangCode() {
    std::string code = DeviceLang();
    return code.empty() ? std::string(kDefaultLang) : code;
}

// Uses the same exact and language-part matching as GetGameLang but not the special mapping, so a
// code that is only reachable through the mapping is reported as unsupported.
bool QOVUtils::IsSupportLang(const std::string& code) {
    if (!QOVConf::SupportLangs) {
        return false;
    }
    return IsListed(code, *QOVConf::SupportLangs) ||
           !FirstSupportedByPrefix(code, *QOVConf::SupportLangs).empty();
}

bool QOVUtils::IsSupportDeviceLang() {
    std::string device = DeviceLang();
    // An empty device code has to be refused here: its search piece would be just "_", which
    // occurs in every language_region code.
    if (device.empty() || !QOVConf::SupportLangs) {
        return false;
    }
    return IsSupportLang(device);
}

bool QOVUtils::IsArabicLang() {
    std::string lang = GetGameLang();
    // Compares only the first two letters, without regard to case, so "ar", "ar_sa" and "AR_EG"
    // all count.
    return lang.size() >= 2 && ToLowerAscii(lang.substr(0, 2)) == "ar";
}

bool QOVUtils::IsKo() {
    // Needs the full resolved code. A device code of "ko" gets here as "ko_kr" only when the
    // supported list holds that entry.
    return GetGameLang() == "ko_kr";
}

// ---- versions

int QOVUtils::CompVersion(const std::string& a, const std::string& b) {
    auto split = [](const std::string& v) {
        std::vector<int32_t> parts;
        size_t start = 0;
        while (true) {
            size_t dot = v.find('.', start);
            // For the last part dot is npos, so the length is far too large and substr cuts it at
            // the end of the text. An empty version still yields one part, 0.
            parts.push_back(StringExt::ToInt32(std::string_view(v).substr(start, dot - start), 0));
            if (dot == std::string::npos) {
                break;
            }
            start = dot + 1;
        }
        return parts;
    };
    const std::vector<int32_t> pa = split(a);
    const std::vector<int32_t> pb = split(b);
    const size_t common = std::min(pa.size(), pb.size());
    for (size_t i = 0; i < common; ++i) {
        if (pa[i] < pb[i]) {
            return -1;
        }
        if (pa[i] > pb[i]) {
            return 1;
        }
    }
    if (pa.size() == pb.size()) {
        return 0;
    }
    return pa.size() > pb.size() ? 1 : -1;
}

// ---- device numbers

int32_t QOVUtils::GetDeviceID2Int() {
    if (DeviceID2Int == 0) {
        Digest d{};
        std::string id = DeviceID();
        if (Md5({reinterpret_cast<const uint8_t*>(id.data()), id.size()}, d)) {
            // Each byte is widened to unsigned before its shift, so the top byte never shifts into
            // a sign bit. Digest bytes 01 02 03 04 give 0x04030201, which is 67305985; a top byte
            // of 0x80 or more makes the final int negative.
            uint32_t v = uint32_t(d[0]) | (uint32_t(d[1]) << 8) | (uint32_t(d[2]) << 16) |
                         (uint32_t(d[3]) << 24);
            DeviceID2Int = static_cast<int32_t>(v);
        }
    }
    return DeviceID2Int;
}

int64_t QOVUtils::GetDeviceID2Long() {
    if (DeviceID2Long == 0) {
        std::string hex = CalcMD5(DeviceID());
        // CalcMD5 returns an empty text on failure, and stoull would throw on that. Eight hex
        // digits fit in 32 bits, so the result lies between 0 and 4294967295. Digest bytes 01 02
        // 03 04 read as "01020304", which is 16909060, unlike the little-endian int above.
        if (hex.size() >= 8) {
            DeviceID2Long = static_cast<int64_t>(std::stoull(hex.substr(0, 8), nullptr, 16));
        }
    }
    return DeviceID2Long;
}

bool QOVUtils::IsInOpeningAB() {
    const int64_t number = GetDeviceID2Long();
    // A zero divisor would be undefined, so the number itself then serves as the remainder. With
    // Num 10, device number 16909060 leaves 0 and passes if the tag is "e"; 16909061 leaves 1 and
    // does not.
    const int64_t remainder = QOVConf::Num == 0 ? number : number % QOVConf::Num;
    return remainder == 0 && QOVConf::Tag == "e";
}

std::string QOVUtils::GetArch() {
    // Any pointer size other than 4 is reported as "arm64".
    return Is32Bit() ? "arm" : "arm64";
}

bool QOVUtils::Is64Bit() {
    return engine::Application::pointerSize() == 8;
}

bool QOVUtils::Is32Bit() {
    return engine::Application::pointerSize() == 4;
}

// ---- digests

std::string QOVUtils::CalcMD5(std::span<const uint8_t> bytes) {
    Digest d{};
    if (!Md5(bytes, d)) {
        QOVLog::Error(kTag, "CalcMD5 failed: the digest could not be computed");
        return {};
    }
    return Hex(d);
}

std::string QOVUtils::CalcMD5(std::string_view bytes) {
    return CalcMD5(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Feeds the file to the digest in chunks, so memory use stays at one buffer whatever the file
// size. A failure at any step gives an empty text and never the digest of a partly read file.
std::string QOVUtils::CalcMD5ByPath(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Callers may probe for files that do not exist, so a missing file or a missing directory
        // in the path stays out of the error log.
        if (errno != ENOENT && errno != ENOTDIR) {
            QOVLog::Error(kTag, "CalcMD5ByPath failed: {0}: {1}", path, std::strerror(errno));
        }
        return {};
    }
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    EvpCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
        QOVLog::Error(kTag, "CalcMD5ByPath failed: {0}: the digest could not start", path);
        return {};
    }
    // The buffer is too large to put on the stack comfortably, and this form of new leaves it
    // unzeroed because read fills it before use.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReadChunk]);
    while (true) {
        ssize_t n = ::read(fd.get(), buffer.get(), kReadChunk);
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so the same read is simply
            // tried again.
            if (errno == EINTR) {
                continue;
            }
            QOVLog::Error(kTag, "CalcMD5ByPath failed: {0}: {1}", path, std::strerror(errno));
            return {};
        }
        if (n == 0) {
            break;
        }
        // A read may return fewer bytes than asked for, so only the n bytes received are hashed.
        if (EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<size_t>(n)) != 1) {
            QOVLog::Error(kTag, "CalcMD5ByPath failed: {0}: the digest stopped", path);
            return {};
        }
    }
    Digest d{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), d.data(), &length) != 1 || length != d.size()) {
        QOVLog::Error(kTag, "CalcMD5ByPath failed: {0}: the digest did not finish", path);
        return {};
    }
    return Hex(d);
}

// ---- percent-encoding

std::string QOVUtils::EscapeDataString(std::u16string_view text) {
    // The leading run of unreserved characters is copied as it is; the general loop starts at the
    // first unit that needs escaping.
    size_t prefix = 0;
    while (prefix < text.size() && IsUnreserved(text[prefix])) {
        ++prefix;
    }
    std::string out;
    // One unit can become up to nine characters; the buffer grows past this as needed.
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < prefix; ++i) {
        out += static_cast<char>(text[i]);
    }
    for (size_t i = prefix; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsUnreserved(c)) {
            out += static_cast<char>(c);
            continue;
        }
        char32_t cp = c;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair into one code point. D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600, which goes out as "%F0%9F%98%80".
            cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            // Steps over the low half, which would otherwise be handled again as a lone surrogate.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendEscapedCodePoint(out, cp);
    }
    return out;
}

// UTF-8 in and out: a valid sequence's bytes are its code point's UTF-8 bytes, and valid
// UTF-8 holds no surrogates, so this matches the UTF-16 form; a broken byte is U+FFFD.
std::string QOVUtils::EscapeDataString(std::string_view text) {
    size_t prefix = 0;
    while (prefix < text.size() && static_cast<unsigned char>(text[prefix]) < 0x80 &&
           IsUnreserved(static_cast<char16_t>(text[prefix]))) {
        ++prefix;
    }
    // Text with nothing to escape is returned as a plain copy, without building an output buffer.
    if (prefix == text.size()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() * 3);
    out.append(text.substr(0, prefix));
    for (size_t i = prefix; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (IsUnreserved(static_cast<char16_t>(b))) {
                out += static_cast<char>(b);
            } else {
                AppendEscapedByte(out, b);
            }
            ++i;
            continue;
        }
        // Zero means that no valid sequence starts at this byte; otherwise n is the sequence's
        // length in bytes.
        const size_t n = engine::Utf8::ValidSequence(text, i);
        if (n == 0) {
            AppendEscapedCodePoint(out, 0xFFFD);
            // Moves on by one byte only, so valid text right after a broken byte is still
            // recognised. Each broken byte becomes its own "%EF%BF%BD".
            ++i;
            continue;
        }
        for (size_t k = 0; k < n; ++k) {
            AppendEscapedByte(out, static_cast<uint8_t>(text[i + k]));
        }
        i += n;
    }
    return out;
}

// ---- scripts

std::string QOVUtils::DoTranslate(const std::vector<std::string>& args) {
    LuaManager* host = LuaManager::Instance();
    if (host == nullptr) {
        return {};
    }
    LuaArgs luaArgs;
    luaArgs.reserve(args.size());
    for (const std::string& a : args) {
        luaArgs.emplace_back(a);
    }
    // The flag lives on the shared host, so it is cleared before the call; a value left by an
    // earlier call would otherwise discard a good translation.
    host->luaCallTranslateHasError = false;
    std::string result = host->InvokeFunction<std::string>("__", luaArgs);
    if (host->luaCallTranslateHasError) {
        host->luaCallTranslateHasError = false;
        return {};
    }
    return result;
}

// ---- editions and desktop

bool QOVUtils::IsGooglePlayGamesLogin() {
    // True for every package name except these two.
    const std::string id = QOVDef::PkgName();
    return id != "com.dralvenhof.zupelka" && id != "com.dralvenhof.trevalinor";
}

bool QOVUtils::IsGooglePlayGamesOnPC() {
    if (onPCState_ == 0) {
        std::string answer = engine::NativeBridge::Default().CallString(
            "getSdkResult", {"isGooglePlayGamesOnPC", ""});
        // Only the exact answer "1" means yes. Any other answer, an empty one included, is cached
        // as no and not asked again until ResetCaches.
        onPCState_ = answer == "1" ? 1 : -1;
    }
    return onPCState_ == 1;
}

// ---- scene objects

namespace {

// Searches depth first: the object itself, then each child's whole subtree in order. An inactive
// child hides everything below it, while the starting object is searched even when inactive.
engine::Camera* FirstCamera(engine::SceneObject* object, bool isRoot) {
    if (object == nullptr || (!isRoot && !object->activeSelf())) {
        return nullptr;
    }
    if (engine::Camera* camera = object->GetComponent<engine::Camera>()) {
        return camera;
    }
    for (engine::SceneObject* child : object->children()) {
        if (engine::Camera* camera = FirstCamera(child, false)) {
            return camera;
        }
    }
    return nullptr;
}

}  // namespace

void QOVUtils::SetChildCameraActive(const std::string& tag, bool active) {
    engine::SceneObject* tagged = engine::SceneObject::FindWithTag(tag);
    if (tagged == nullptr) {
        return;
    }
    if (engine::Camera* camera = FirstCamera(tagged, true)) {
        // Switches the camera component, not its object. The search tests the object's active
        // flag, so a camera turned off here is not skipped by that test when it is to be turned on
        // again.
        camera->enabled = active;
    }
}

// Builds the path from the object upward, so a Button in Panel under "WindowLayer_1" gives
// "Button/Panel". The layer's name is left out, and the walk also ends at the top of the tree or
// at the depth limit.
std::string QOVUtils::GetFullPath(const engine::SceneObject* object) {
    if (object == nullptr) {
        return {};
    }
    std::string path = object->name();
    const engine::SceneObject* node = object->parent();
    for (int depth = 0; node != nullptr && depth < kMaxPathDepth; ++depth) {
        if (node->name().find("WindowLayer_") != std::string::npos) {
            break;
        }
        path += "/";
        path += node->name();
        node = node->parent();
    }
    return path;
}

// Puts each ancestor in front, so a Button in Panel under the named root gives "Panel/Button". The
// check begins at the parent, so an object that itself bears the root's name does not stop the
// walk. If the root is not met, the path simply holds the ancestors walked.
std::string QOVUtils::GetChildPath(const engine::SceneObject* object, const std::string& rootName) {
    if (object == nullptr) {
        return {};
    }
    std::string path = object->name();
    const engine::SceneObject* node = object->parent();
    for (int depth = 0; node != nullptr && depth < kMaxPathDepth; ++depth) {
        if (node->name() == rootName) {
            break;
        }
        path = node->name() + "/" + path;
        node = node->parent();
    }
    return path;
}

// ---- interpolation

float QOVUtils::LinearInterpokation(float d1, float d2, float a1, float a2, float d, bool limit) {
    if (limit) {
        // The range may run either way, so each direction has its own end checks. With d1 = 10 and
        // d2 = 0, a d of 12 lies before the start and gives a1.
        if (d1 < d2) {
            if (d > d2) {
                return a2;
            }
            if (d < d1) {
                return a1;
            }
        } else {
            if (d > d1) {
                return a1;
            }
            if (d < d2) {
                return a2;
            }
        }
    }
    // With d1 = 0, d2 = 10, a1 = 100 and a2 = 200, a d of 2.5 gives 125. The division needs d1 and
    // d2 to differ. Without the limit, a d outside the range extrapolates.
    return (a2 - a1) * (d - d1) / (d2 - d1) + a1;
}

void QOVUtils::Tracing(float vx, float vy, float vz, float px, float py, float pz, float& x,
                       float& y, float& z) {
    if (std::fabs(vy) < 0.000001f) {
        x = y = z = 0.0f;
        return;
    }
    // Solves py + vy * t = 0. Point (1, 10, 2) with vector (0, -5, 1) gives t = 2 and the hit (1,
    // 0, 4). A negative t is accepted, so the hit may lie behind the point.
    const float t = -py / vy;
    x = px + vx * t;
    y = 0.0f;
    z = pz + vz * t;
}

// ---- configuration pass-throughs

bool QOVUtils::IsTest() {
    return QOVConf::IsTest;
}
std::string QOVUtils::VersionCheckUrl() {
    return QOVConf::VersionCheckUrl;
}
std::string QOVUtils::CdnUrl() {
    return QOVConf::CdnUrl;
}
std::string QOVUtils::AvatarUrl() {
    return QOVConf::AvatarUrl;
}
std::string QOVUtils::ChatResUrl() {
    return QOVConf::ChatResUrl;
}
std::string QOVUtils::UploadUrl() {
    return QOVConf::UploadUrl;
}
void QOVUtils::QuitGame() {
    if (QOVSDK* sdk = QOVSDK::Instance()) {
        sdk->QuitGame();
        return;
    }
    QOVLog::Warning(kTag, "QuitGame: no platform bridge to ask");
}

void QOVUtils::SetCdnUrl(const std::string& url, const std::string& domain) {
    QOVConf::SetCdnUrl(url);
    QOVConf::SetResDomain(domain);
}

std::string QOVUtils::GetDeviceInfo() {
    return deviceRecord_;
}
void QOVUtils::SetDeviceInfo(const std::string& info) {
    deviceRecord_ = info;
}

// ---- crash reports

void QOVUtils::SetCrashReportPlayerID(const std::string& id) {
    if (CrashReportInited) {
        engine::CrashReportService::Default().SetUserId(id);
    }
}

void QOVUtils::SetCrashReportCustomKey(const std::string& key, const std::string& value) {
    if (CrashReportInited) {
        engine::CrashReportService::Default().SetCustomKey(key, value);
    }
}

void QOVUtils::SetCrashReportLog(const std::string& line) {
    if (CrashReportInited) {
        engine::CrashReportService::Default().Log(line);
    }
}

void QOVUtils::SetCrashReportLogException(const std::exception& e) {
    if (CrashReportInited) {
        // Only the exception's message is passed on, not its type.
        engine::CrashReportService::Default().LogException(e.what());
    }
}

void QOVUtils::SetCrashReportLogException(const std::string& message) {
    if (CrashReportInited) {
        engine::CrashReportService::Default().LogException(message);
    }
}

void QOVUtils::GetLatestCrashLogTimeAndSize(std::string& time, std::string& size) {
    time.clear();
    size.clear();
}

std::string QOVUtils::GetLatestCrashLogPath() {
    return {};
}

// ---- stopwatch

void QOVUtils::SetStopwatchEnabled(bool enabled) {
    stopwatchEnabled_ = enabled;
}

void QOVUtils::StartStopwatch(bool forceStart) {
    if (stopwatchEnabled_ || forceStart) {
        stopwatchStart_ = Clock::now();
        // Starting again while running discards the earlier time, so each measurement begins at
        // zero.
        stopwatchElapsed_ = Clock::duration::zero();
    }
}

void QOVUtils::StopStopwatch(const std::string& text, bool forceStop) {
    // The enabled switch and the force flag are checked separately for start and stop, so a forced
    // start needs a forced stop as well while the switch is off.
    if (!(stopwatchEnabled_ || forceStop) || !stopwatchElapsed_) {
        return;
    }
    if (stopwatchStart_) {
        *stopwatchElapsed_ += Clock::now() - *stopwatchStart_;
        // After this, another stop without a new start prints the same total again.
        stopwatchStart_.reset();
    }
    const float ms = std::chrono::duration<float, std::milli>(*stopwatchElapsed_).count();
    engine::Logger::Log(Format("耗时：{0}ms {1}", ms, text));
}

// A cache added to this class has to be cleared here too, or its value survives into the next
// runtime. The crash-report flag is left out on purpose of this list and is cleared by the
// registered reset above.
void QOVUtils::ResetCaches() {
    firstStartState_ = 0;
    onPCState_ = 0;
    Record() = SystemRecord{};
    deviceRecord_.clear();
    DeviceInfo.reset();
    GameLang.clear();
    DeviceID2Int = 0;
    DeviceID2Long = 0;
    stopwatchEnabled_ = false;
    stopwatchStart_.reset();
    stopwatchElapsed_.reset();
}

}  // namespace qov
