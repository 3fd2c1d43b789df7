#include "platform/pcre2/required_chars.hpp"

#include <algorithm>
#include <optional>

namespace kelvra::platform {

// ---- the text's code points ------------------------------------------------

// Decodes leniently: a lead byte followed by enough continuation bytes is
// taken as a character even where the engine would refuse it (an overlong
// form, a surrogate), which can only let a pattern run that need not; a byte
// that begins no such sequence is skipped alone, so that no character the
// engine reads after it is missed.
SubjectChars::SubjectChars(std::string_view utf8) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b0 = s[i];
    if (b0 < 0x80) {
      bmp_[b0 >> 6] |= std::uint64_t{1} << (b0 & 63);
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t c = 0;
    if (b0 >= 0xC0 && b0 < 0xE0) {
      len = 2, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
      len = 3, c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 < 0xF8) {
      len = 4, c = b0 & 0x07;
    }
    std::size_t k = 1;
    for (; len != 0 && k < len && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) c = (c << 6) | (s[i + k] & 0x3F);
    if (len == 0 || k < len) {
      ++i;
      continue;
    }
    _add(c);
    i += len;
  }
  std::sort(beyond_.begin(), beyond_.end());
  beyond_.erase(std::unique(beyond_.begin(), beyond_.end()), beyond_.end());
}

void SubjectChars::_add(char32_t c) {
  if (c < _BMP_END) {
    bmp_[c >> 6] |= std::uint64_t{1} << (c & 63);
  } else {
    beyond_.push_back(c);
  }
}

bool SubjectChars::any_in(char32_t first, char32_t last) const {
  if (last < first) return false;
  if (first < _BMP_END) {
    const char32_t end = std::min<char32_t>(last, _BMP_END - 1);
    for (char32_t word = first >> 6; word <= end >> 6; ++word) {
      std::uint64_t bits = bmp_[word];
      if (word == first >> 6) bits &= ~std::uint64_t{0} << (first & 63);
      if (word == end >> 6 && (end & 63) != 63) bits &= (std::uint64_t{1} << ((end & 63) + 1)) - 1;
      if (bits != 0) return true;
    }
  }
  if (last < _BMP_END) return false;
  const auto it = std::lower_bound(beyond_.begin(), beyond_.end(), std::max(first, _BMP_END));
  return it != beyond_.end() && *it <= last;
}

// ---- what a pattern requires -------------------------------------------------

RequiredChars RequiredChars::one_of(std::vector<std::pair<char32_t, char32_t>> ranges) {
  RequiredChars r;
  r.kind_ = Kind::ONE_OF;
  r.ranges_ = std::move(ranges);
  return r;
}

RequiredChars RequiredChars::all_of(std::vector<RequiredChars> parts) {
  std::erase_if(parts, [](const RequiredChars& p) { return p.requires_nothing(); });
  if (parts.empty()) return {};
  if (parts.size() == 1) return std::move(parts.front());
  RequiredChars r;
  r.kind_ = Kind::ALL;
  r.parts_ = std::move(parts);
  return r;
}

RequiredChars RequiredChars::any_of(std::vector<RequiredChars> parts) {
  // A branch that requires nothing lets every text through.
  if (parts.empty() || std::any_of(parts.begin(), parts.end(), [](const RequiredChars& p) { return p.requires_nothing(); })) {
    return {};
  }
  if (parts.size() == 1) return std::move(parts.front());
  RequiredChars r;
  r.kind_ = Kind::ANY;
  r.parts_ = std::move(parts);
  return r;
}

bool RequiredChars::met_by(const SubjectChars& text) const {
  switch (kind_) {
    case Kind::NOTHING:
      return true;
    case Kind::ONE_OF:
      return std::any_of(ranges_.begin(), ranges_.end(), [&](const auto& r) { return text.any_in(r.first, r.second); });
    case Kind::ALL:
      return std::all_of(parts_.begin(), parts_.end(), [&](const RequiredChars& p) { return p.met_by(text); });
    case Kind::ANY:
      return std::any_of(parts_.begin(), parts_.end(), [&](const RequiredChars& p) { return p.met_by(text); });
  }
  return true;
}

namespace {

// The reader meets what it does not follow: the whole pattern then requires nothing.
struct _Unread {};

bool _ascii_alnum(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

int _hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// Reads the pattern item by item: a literal character or a class of listed
// characters requires one of them; a group requires what one of its
// branches requires; a sequence everything its items require, leaving out
// those that may occur no time (quantified from 0) and those that match no
// character or any character (assertions, \d, \s, ., negated classes).
// Whatever else it meets (options, back references, recursion, verbs,
// quoting, conditions, a brace that is not a plain repeat count) makes it
// give up, since reading those wrongly could pass over a text that matches.
class _PatternReader {
 public:
  explicit _PatternReader(std::u32string_view p) : p_(p) {}

  RequiredChars read() {
    RequiredChars r = _alternation();
    if (i_ != p_.size()) throw _Unread{};  // an unbalanced ')'
    return r;
  }

 private:
  bool _at_end() const { return i_ >= p_.size(); }
  char32_t _peek(std::size_t ahead = 0) const { return i_ + ahead < p_.size() ? p_[i_ + ahead] : 0; }
  char32_t _take() {
    if (_at_end()) throw _Unread{};
    return p_[i_++];
  }
  void _expect(char32_t c) {
    if (_take() != c) throw _Unread{};
  }
  static RequiredChars _char(char32_t c) { return RequiredChars::one_of({{c, c}}); }

  RequiredChars _alternation() {
    std::vector<RequiredChars> branches;
    branches.push_back(_sequence());
    while (!_at_end() && _peek() == U'|') {
      ++i_;
      branches.push_back(_sequence());
    }
    return RequiredChars::any_of(std::move(branches));
  }

  RequiredChars _sequence() {
    std::vector<RequiredChars> items;
    while (!_at_end() && _peek() != U'|' && _peek() != U')') {
      RequiredChars item = _atom();
      if (_least_repeats() > 0) items.push_back(std::move(item));
    }
    return RequiredChars::all_of(std::move(items));
  }

  RequiredChars _atom() {
    const char32_t c = _take();
    switch (c) {
      case U'(':
        return _group();
      case U'[':
        return _class();
      case U'\\':
        return _escape();
      case U'.':
      case U'^':
      case U'$':
        return {};
      case U'*':
      case U'+':
      case U'?':
      case U'{':
        throw _Unread{};
      default:
        return _char(c);
    }
  }

  // How often the item just read must occur at least: 1 without a quantifier.
  std::size_t _least_repeats() {
    std::size_t least = 1;
    switch (_peek()) {
      case U'?':
      case U'*':
        least = 0;
        ++i_;
        break;
      case U'+':
        ++i_;
        break;
      case U'{':
        least = _braces();
        break;
      default:
        return 1;
    }
    if (_peek() == U'?' || _peek() == U'+') ++i_;  // lazy or possessive
    return least;
  }

  // {n}, {n,} or {n,m}. Engines differ on what else a brace begins ({,m}
  // repeats in newer ones, is literal text in older ones): anything else is unread.
  std::size_t _braces() {
    ++i_;
    const auto number = [&]() -> std::optional<std::size_t> {
      std::size_t n = 0;
      bool any = false;
      while (_peek() >= U'0' && _peek() <= U'9') {
        n = std::min<std::size_t>(n * 10 + (_peek() - U'0'), 1'000'000);
        any = true;
        ++i_;
      }
      return any ? std::optional<std::size_t>(n) : std::nullopt;
    };
    const std::optional<std::size_t> least = number();
    if (!least) throw _Unread{};
    if (_peek() == U',') {
      ++i_;
      number();
    }
    _expect(U'}');
    return *least;
  }

  RequiredChars _group() {
    if (_peek() == U'*') throw _Unread{};  // a verb
    if (_peek() != U'?') return _group_body();
    ++i_;
    const char32_t kind = _take();
    switch (kind) {
      case U':':
      case U'>':
        return _group_body();
      case U'=':
      case U'!':
        return _assertion();
      case U'<':
        if (_peek() == U'=' || _peek() == U'!') {
          ++i_;
          return _assertion();
        }
        _name(U'>');
        return _group_body();
      case U'P':
        _expect(U'<');
        _name(U'>');
        return _group_body();
      case U'\'':
        _name(U'\'');
        return _group_body();
      default:
        throw _Unread{};  // options, comments, conditions, recursion, branch reset
    }
  }

  RequiredChars _group_body() {
    RequiredChars inner = _alternation();
    _expect(U')');
    return inner;
  }

  // Looks around without taking a character: requires nothing of the text.
  RequiredChars _assertion() {
    _group_body();
    return {};
  }

  void _name(char32_t end) {
    std::size_t length = 0;
    while (_ascii_alnum(_peek()) || _peek() == U'_') {
      ++i_;
      ++length;
    }
    if (length == 0) throw _Unread{};
    _expect(end);
  }

  // \p{...} or \pL: what follows the letter.
  void _property() {
    if (_take() != U'{') return;
    while (_take() != U'}') {
    }
  }

  char32_t _hex() {
    char32_t value = 0;
    if (_peek() == U'{') {
      ++i_;
      int digits = 0;
      for (int v = _hex_value(_peek()); v >= 0; v = _hex_value(_peek()), ++digits) {
        value = value * 16 + static_cast<char32_t>(v);
        if (value > 0x10FFFF) throw _Unread{};
        ++i_;
      }
      if (digits == 0) throw _Unread{};
      _expect(U'}');
      return value;
    }
    for (int digits = 0; digits < 2 && _hex_value(_peek()) >= 0; ++digits) {
      value = value * 16 + static_cast<char32_t>(_hex_value(_take()));
    }
    return value;
  }

  // The character a control escape stands for, or nothing for other letters.
  static std::optional<char32_t> _control(char32_t letter) {
    switch (letter) {
      case U'n': return U'\n';
      case U'r': return U'\r';
      case U't': return U'\t';
      case U'f': return U'\f';
      case U'e': return U'\x1B';
      case U'a': return U'\a';
      default: return std::nullopt;
    }
  }

  RequiredChars _escape() {
    const char32_t c = _take();
    switch (c) {
      case U'd': case U'D': case U's': case U'S': case U'w': case U'W':
      case U'h': case U'H': case U'v': case U'V': case U'R': case U'X':
        return {};  // one of many characters
      case U'N':
        if (_peek() == U'{') throw _Unread{};
        return {};
      case U'p': case U'P':
        _property();
        return {};
      case U'b': case U'B': case U'A': case U'Z': case U'z': case U'G': case U'K':
        return {};  // takes no character
      case U'x':
        return _char(_hex());
      default:
        break;
    }
    if (const auto control = _control(c)) return _char(*control);
    if (_ascii_alnum(c)) throw _Unread{};  // back references, octal, quoting, \c, \g, \k...
    return _char(c);  // an escaped sign stands for itself
  }

  // One member of a class: a character, or nothing for a set such as \d
  // (which then leaves `unlisted` set).
  std::optional<char32_t> _class_char(bool& unlisted) {
    const char32_t c = _take();
    if (c == U'[') {
      if (_peek() == U':' || _peek() == U'.' || _peek() == U'=') throw _Unread{};  // POSIX names
      return c;
    }
    if (c != U'\\') return c;
    const char32_t e = _take();
    switch (e) {
      case U'd': case U'D': case U's': case U'S': case U'w': case U'W':
      case U'h': case U'H': case U'v': case U'V':
        unlisted = true;
        return std::nullopt;
      case U'p': case U'P':
        _property();
        unlisted = true;
        return std::nullopt;
      case U'b':
        return U'\b';
      case U'x':
        return _hex();
      default:
        break;
    }
    if (const auto control = _control(e)) return *control;
    if (_ascii_alnum(e)) throw _Unread{};
    return e;
  }

  RequiredChars _class() {
    const bool negated = _peek() == U'^';
    if (negated) ++i_;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool unlisted = false;
    // A ']' first in the class is one of its characters.
    for (bool first = true; first || _peek() != U']'; first = false) {
      if (_at_end()) throw _Unread{};
      const std::optional<char32_t> low = _class_char(unlisted);
      if (low && _peek() == U'-' && i_ + 1 < p_.size() && _peek(1) != U']') {
        ++i_;
        const std::optional<char32_t> high = _class_char(unlisted);
        if (!high || *high < *low) throw _Unread{};
        ranges.emplace_back(*low, *high);
      } else if (low) {
        ranges.emplace_back(*low, *low);
      }
    }
    ++i_;  // the closing ']'
    if (negated || unlisted) return {};
    return RequiredChars::one_of(std::move(ranges));
  }

  std::u32string_view p_;
  std::size_t i_ = 0;
};

}  // namespace

RequiredChars RequiredChars::of_pattern(std::u32string_view pattern) {
  try {
    return _PatternReader(pattern).read();
  } catch (const _Unread&) {
    return {};
  }
}

}  // namespace kelvra::platform
