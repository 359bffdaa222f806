/*
 * Collects native keyboard events between frames and turns them into one edit for the text input.
 * Events add to or erase from _buffSB, the text not yet delivered, and deletions reaching beyond
 * it add up in _leftMoveLen. TakeFrameDiff delivers both and calls Reset, which keeps
 * _composingLen so that a later event can still replace composing text the input already holds.
 * When mKeyboard is set, text, active and done go to that keyboard instead.
 */
#include "platform/KeyboardWrapper.h"

#include <algorithm>
#include <limits>

#include "engine/app/TouchScreenKeyboard.h"
#include "engine/app/Utf8.h"
#include "platform/QOVSDK.h"

namespace qov {

namespace {

constexpr size_t kBufferCapacity = 1024;
constexpr int kMaxInt = std::numeric_limits<int>::max();

// Adds in 64 bits and clamps to 0 through kMaxInt, so 3 plus -10 gives 0 and kMaxInt plus 5 stays
// kMaxInt.
int SaturatingAdd(int a, int b) {
    int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int>(std::clamp<int64_t>(sum, 0, kMaxInt));
}

int Units(const std::u16string& s) {
    return static_cast<int>(std::min<size_t>(s.size(), kMaxInt));
}

std::u16string ToUtf16(std::string_view s) {
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 has bytes, so this is enough.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t n = engine::Utf8::ValidSequence(s, i);
        if (n == 0) {
            // Each invalid byte becomes one replacement character, and decoding resumes at the
            // next byte.
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        auto b = [&](size_t k) {
            return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k]));
        };
        // Strips the length bits from the lead byte and joins six bits from each following byte:
        // E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC.
        uint32_t cp = n == 1   ? b(0)
                      : n == 2 ? ((b(0) & 0x1F) << 6) | (b(1) & 0x3F)
                      : n == 3 ? ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)
                               : ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) |
                                     ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        // Beyond 16 bits a surrogate pair is needed: 0x1F600 leaves 0xF600, which splits into D83D
        // and DE00. It therefore counts as two units in every length here.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::string ToUtf8(const std::u16string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            // The reverse of the split in ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra increment skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate split by a deletion is no character.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace

KeyboardWrapper& KeyboardWrapper::Instance() {
    static KeyboardWrapper wrapper;
    return wrapper;
}

KeyboardWrapper::KeyboardWrapper() {
    // A reservation, not a limit: longer text still grows the buffer.
    _buffSB.reserve(kBufferCapacity);
}

KeyboardWrapper::KeyboardWrapper(std::shared_ptr<engine::TouchScreenKeyboard> keyboard)
    : KeyboardWrapper() {
    mKeyboard = std::move(keyboard);
}

KeyboardWrapper::~KeyboardWrapper() = default;

KeyboardWrapper& KeyboardWrapper::Open(const std::string& text, int keyboardType,
                                       bool autocorrection, bool multiline, bool secure) {
    KeyboardWrapper& w = Instance();
    // Drops deletions and composition left from the previous session, which would otherwise be
    // applied to the newly opened input.
    w._leftMoveLen = 0;
    w._composingLen = 0;
    w._isComposingBeforeInput = false;
    // On the native path this fills the pending buffer, so a non-empty start text comes out as an
    // insert in the first difference.
    w.SetText(text);
    if (QOVSDK* sdk = QOVSDK::Instance()) {
        sdk->ShowKeyboard(keyboardType, autocorrection, multiline, secure);
    }
    if (!w.mKeyboard) {
        // A done flag left over from the last session would make TakeFrameDiff withhold typed
        // text.
        w._done = false;
    }
    w.SetActive(true);
    return w;
}

KeyboardWrapper& KeyboardWrapper::Open(const std::string& text, int keyboardType,
                                       bool autocorrection, bool multiline, bool secure, bool,
                                       const std::string&) {
    return Open(text, keyboardType, autocorrection, multiline, secure);
}

std::string KeyboardWrapper::text() const {
    return mKeyboard ? mKeyboard->text() : ToUtf8(_buffSB);
}

void KeyboardWrapper::SetText(const std::string& text) {
    if (mKeyboard) {
        mKeyboard->SetText(text);
    } else {
        _buffSB = ToUtf16(text);
    }
}

bool KeyboardWrapper::active() const {
    return mKeyboard ? mKeyboard->active() : _active;
}

void KeyboardWrapper::SetActive(bool active) {
    if (mKeyboard) {
        mKeyboard->SetActive(active);
        return;
    }
    _active = active;
    if (QOVSDK* sdk = QOVSDK::Instance()) {
        if (active) {
            sdk->ShowKeyboard();
        } else {
            sdk->HideKeyboard();
        }
    }
}

bool KeyboardWrapper::done() const {
    return mKeyboard ? mKeyboard->done() : _done;
}

void KeyboardWrapper::SetDone(bool done) {
    if (!mKeyboard) {
        _done = done;
    }
}

// Changes flags only and makes no SDK call. Hiding also sets done on the native path, so
// TakeFrameDiff no longer delivers buffered text.
void KeyboardWrapper::SetVisible(bool visible) {
    _visible = visible;
    _active = visible;
    if (!mKeyboard) {
        _done = !visible;
    }
}

bool KeyboardWrapper::HasChanges() const {
    return !_buffSB.empty() || isComposing() || _leftMoveLen != 0;
}

void KeyboardWrapper::Reset() {
    _leftMoveLen = 0;
    // Records whether the input now holds composing text. _composingLen itself survives, since
    // that text can still be replaced.
    _isComposingBeforeInput = _composingLen > 0;
    _buffSB.clear();
}

bool KeyboardWrapper::TakeFrameDiff(KeyboardFrameDiff& out) {
    // A composition that just ended is a change too: the input must drop its marking.
    if (!HasChanges() && isComposing() == _isComposingBeforeInput) {
        return false;
    }
    out = KeyboardFrameDiff{};
    // Text is withheld once the keyboard is inactive or done, while deletions and the end of a
    // composition still go out.
    if (active() && !done()) {
        out.insert = ToUtf8(_buffSB);
    }
    // An ongoing composition alone counts for HasChanges, so a frame without new events stops
    // here. There is no Reset on this path, and withheld text stays buffered.
    if (out.insert.empty() && _leftMoveLen <= 0 && isComposing() == _isComposingBeforeInput) {
        return false;
    }
    // Describes the state before this frame, so it must be read before Reset overwrites it.
    out.collapseSelection = _isComposingBeforeInput;
    out.deleteLeft = std::max(_leftMoveLen, 0);
    out.composingLen = _composingLen;
    out.compositionEnded = !isComposing() && _isComposingBeforeInput;
    Reset();
    return true;
}

void KeyboardWrapper::_moveLeft(int len) {
    _leftMoveLen = SaturatingAdd(_leftMoveLen, len);
}

// Takes len units off the end of the pending text, and turns what the buffer cannot cover into
// deletions in the input. With 1 unit buffered and len 3, one is erased and _leftMoveLen grows by
// 2.
void KeyboardWrapper::_removeComposingText(int len) {
    len = std::max(len, 0);
    int n = std::min(Units(_buffSB), len);
    if (n > 0) {
        _buffSB.erase(_buffSB.size() - static_cast<size_t>(n));
    }
    // The rest was inserted into the text input in an earlier frame.
    if (len - n > 0) {
        _moveLeft(len - n);
    }
    _composingLen = std::max(_composingLen - len, 0);
}

// Replaces the composition. The removal brings _composingLen to 0, so the committed text is not
// marked as composing.
void KeyboardWrapper::commitText(const std::string& text) {
    _removeComposingText(_composingLen);
    _buffSB += ToUtf16(text);
}

// Each event carries the whole composition, so the old one goes first. If "ab" was delivered last
// frame and "abc" arrives, the next difference deletes 2, inserts "abc" and marks 3. Empty text
// ends the composition.
void KeyboardWrapper::ComposingTextEvent(const std::string& text) {
    _removeComposingText(_composingLen);
    std::u16string units = ToUtf16(text);
    _buffSB += units;
    _composingLen = Units(units);
}

// The text stays where it is and only the marking ends, which TakeFrameDiff reports if the
// previous frame was composing.
void KeyboardWrapper::FinishComposingTextEvent() {
    _composingLen = 0;
}

// Deletes composing text first, then other pending text, then text in the input. With "abc"
// buffered, 1 unit composing and beforeLen 5, "c" goes first, then "ab", and _leftMoveLen grows by
// 2. The length after the caret is ignored.
void KeyboardWrapper::DeleteSurroundingText(int beforeLen, int) {
    beforeLen = std::max(beforeLen, 0);
    int k = std::min(_composingLen, beforeLen);
    if (k > 0) {
        _removeComposingText(k);
    }
    beforeLen -= k;
    if (beforeLen <= 0) {
        return;
    }
    if (Units(_buffSB) >= beforeLen) {
        _buffSB.erase(_buffSB.size() - static_cast<size_t>(beforeLen));
    } else {
        // Measured before the clear, which would otherwise make the shortfall the full count.
        _moveLeft(beforeLen - Units(_buffSB));
        _buffSB.clear();
    }
}

// Marks existing text as composing without changing the buffer. The length may exceed what is
// buffered, because the region can lie in text delivered earlier; _removeComposingText handles
// that part.
void KeyboardWrapper::ComposingRegionEvent(int length) {
    _composingLen = std::max(length, 0);
}

void KeyboardWrapper::VisibilityChanged(bool shown) {
    SetVisible(shown);
}

int KeyboardWrapper::ParseCount(std::string_view text) {
    bool negative = false;
    size_t i = 0;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        i = 1;
    }
    // Empty text and a lone sign both count as 0.
    if (i == text.size()) {
        return 0;
    }
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') {
            return 0;
        }
        // Saturates instead of overflowing; the digits must still all be digits.
        value = std::min<int64_t>(value * 10 + (c - '0'), static_cast<int64_t>(kMaxInt) + 1);
    }
    if (negative) {
        return 0;
    }
    // Brings the loop's cap of kMaxInt + 1 back into range, so 2147483648 gives 2147483647.
    return static_cast<int>(std::min<int64_t>(value, kMaxInt));
}

}  // namespace qov
