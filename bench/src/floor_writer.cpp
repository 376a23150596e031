// The floor of the benchmark: how long it takes only to format and write
// the bytes the converter wrote for an image.
//
// usage: floor_writer OUTDIR FILE...
//
// Reads the converter's output files (SYM, MEB, LIN) and takes each line
// apart into its pieces first (not timed): a record line ": key[value]" or
// "+ key[value]" into its lead and key, the fields of its value (split at
// single spaces: decimal numbers, "0x" hex numbers and text, as the file
// holds them) and its end; a line row "+0x0800056E  1000" into its address
// and its right-aligned line number; any other line as one text. Then it
// times building every line again from those pieces into a buffer and
// writing it, in binary with the same "\r\n" line ends, to a file of the
// same name in OUTDIR, all files one after the other. It prints that time
// in seconds and checks each written file against its input byte for byte
// (exit status 1 when one differs).
//
// A piece is taken as a number only when formatting the number gives back
// the same text ("007" stays text), so the pieces always rebuild the input.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

enum class Kind : uint8_t {
  kText,      // bytes as they stand
  kDecimal,   // signed decimal, no padding
  kHex,       // "0x" and upper-case digits, no leading zeros
  kHexFixed,  // "0x" and exactly `width` upper-case digits
  kRight,     // unsigned decimal right-aligned in `width` columns
  kSpace,     // " " between the fields of a value
  kClose,     // "]" and the line end
  kEnd,       // the line end
};

struct Piece {
  Kind kind;
  uint8_t width;
  uint32_t length;  // of a text
  union {
    const char* text;
    int64_t number;
  };
};

constexpr size_t kBufferSize = 1 << 20;
// Room for any piece but a text: 20 digits, a sign, "0x", padding, "]\r\n".
constexpr size_t kSlack = 64;

// Two digits at a time, as a fast formatter does.
const char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char* PutUnsigned(char* out, uint64_t value) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* at = end;
  while (value >= 100) {
    const unsigned pair = static_cast<unsigned>(value % 100) * 2;
    value /= 100;
    at -= 2;
    std::memcpy(at, kPairs + pair, 2);
  }
  if (value >= 10) {
    at -= 2;
    std::memcpy(at, kPairs + value * 2, 2);
  } else {
    *--at = static_cast<char>('0' + value);
  }
  const size_t length = static_cast<size_t>(end - at);
  std::memcpy(out, at, length);
  return out + length;
}

inline size_t DecimalDigits(uint64_t value) {
  size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

inline char* PutHex(char* out, uint64_t value, int digits) {
  static const char kHexDigits[] = "0123456789ABCDEF";
  out[0] = '0';
  out[1] = 'x';
  out += 2;
  for (int i = digits - 1; i >= 0; --i) out[digits - 1 - i] = kHexDigits[(value >> (i * 4)) & 0xF];
  return out + digits;
}

inline int HexDigits(uint64_t value) {
  return value == 0 ? 1 : (67 - __builtin_clzll(value)) / 4;
}

// Builds one piece into `out`; returns the end.
inline char* Put(char* out, const Piece& piece) {
  switch (piece.kind) {
    case Kind::kText:
      std::memcpy(out, piece.text, piece.length);
      return out + piece.length;
    case Kind::kDecimal:
      if (piece.number < 0) {
        *out++ = '-';
        return PutUnsigned(out, 0 - static_cast<uint64_t>(piece.number));
      }
      return PutUnsigned(out, static_cast<uint64_t>(piece.number));
    case Kind::kHex:
      return PutHex(out, static_cast<uint64_t>(piece.number), HexDigits(static_cast<uint64_t>(piece.number)));
    case Kind::kHexFixed:
      return PutHex(out, static_cast<uint64_t>(piece.number), piece.width);
    case Kind::kRight: {
      const size_t digits = DecimalDigits(static_cast<uint64_t>(piece.number));
      for (size_t i = digits; i < piece.width; ++i) *out++ = ' ';
      return PutUnsigned(out, static_cast<uint64_t>(piece.number));
    }
    case Kind::kSpace:
      *out = ' ';
      return out + 1;
    case Kind::kClose:
      std::memcpy(out, "]\r\n", 3);
      return out + 3;
    case Kind::kEnd:
      std::memcpy(out, "\r\n", 2);
      return out + 2;
  }
  return out;
}

Piece Text(const char* text, size_t length) {
  Piece piece{};
  piece.kind = Kind::kText;
  piece.length = static_cast<uint32_t>(length);
  piece.text = text;
  return piece;
}

Piece Number(Kind kind, int64_t number, size_t width = 0) {
  Piece piece{};
  piece.kind = kind;
  piece.width = static_cast<uint8_t>(width);
  piece.number = number;
  return piece;
}

Piece Mark(Kind kind) {
  Piece piece{};
  piece.kind = kind;
  return piece;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The number `field` spells in the piece's form, if it spells it exactly as
// the piece would be built again.
bool Rebuilds(std::string_view field, const Piece& piece) {
  char built[kSlack];
  const char* end = Put(built, piece);
  return field == std::string_view(built, static_cast<size_t>(end - built));
}

// One field of a value: a decimal or hex number, else text.
Piece Field(std::string_view field) {
  if (field.size() > 2 && field.size() <= 18 && field[0] == '0' && field[1] == 'x') {
    uint64_t value = 0;
    bool all = true;
    for (size_t i = 2; i < field.size() && all; ++i) {
      all = IsHexDigit(field[i]);
      if (all) value = value * 16 + static_cast<uint64_t>(HexValue(field[i]));
    }
    if (all) {
      const Piece piece = Number(Kind::kHex, static_cast<int64_t>(value));
      if (Rebuilds(field, piece)) return piece;
    }
  }
  const size_t sign = !field.empty() && field[0] == '-' ? 1 : 0;
  if (field.size() > sign && field.size() - sign <= 18) {
    int64_t value = 0;
    bool all = true;
    for (size_t i = sign; i < field.size() && all; ++i) {
      all = field[i] >= '0' && field[i] <= '9';
      if (all) value = value * 10 + (field[i] - '0');
    }
    if (all) {
      const Piece piece = Number(Kind::kDecimal, sign ? -value : value);
      if (Rebuilds(field, piece)) return piece;
    }
  }
  return Text(field.data(), field.size());
}

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The pieces of every line of a file. The texts point into `contents` or
// into `heads` (one copy of each "+ key[" a file uses).
class Parsed {
 public:
  explicit Parsed(const std::string& contents) {
    const char* at = contents.data();
    const char* const end = at + contents.size();
    while (at < end) {
      const char* line_end = at;
      while (line_end < end && !(line_end[0] == '\r' && line_end + 1 < end && line_end[1] == '\n')) ++line_end;
      const bool ended = line_end < end;
      Line(std::string_view(at, static_cast<size_t>(line_end - at)), ended);
      at = ended ? line_end + 2 : end;
    }
  }

  const std::vector<Piece>& Pieces() const { return pieces_; }
  size_t LongestText() const { return longest_; }

 private:
  void Add(const Piece& piece) {
    if (piece.kind == Kind::kText && piece.length > longest_) longest_ = piece.length;
    pieces_.push_back(piece);
  }

  void Line(std::string_view line, bool ended) {
    if (ended && Record(line)) return;
    if (ended && Row(line)) return;
    if (!line.empty()) Add(Text(line.data(), line.size()));
    if (ended) Add(Mark(Kind::kEnd));
  }

  // ": key[value]" or "+ key[value]".
  bool Record(std::string_view line) {
    if (line.size() < 5 || (line[0] != ':' && line[0] != '+') || line[1] != ' ' || line.back() != ']') return false;
    size_t open = 2;
    while (open < line.size() && IsKeyChar(line[open])) ++open;
    if (open == 2 || open >= line.size() || line[open] != '[') return false;
    const std::string_view head = line.substr(0, open + 1);
    auto found = heads_.find(std::string(head));
    if (found == heads_.end()) {
      stored_.emplace_back(head);
      found = heads_.emplace(stored_.back(), &stored_.back()).first;
    }
    Add(Text(found->second->data(), found->second->size()));
    std::string_view value = line.substr(open + 1, line.size() - open - 2);
    for (bool first = true;; first = false) {
      if (!first) Add(Mark(Kind::kSpace));
      const size_t space = value.find(' ');
      const std::string_view field = value.substr(0, space);
      if (!field.empty()) Add(Field(field));
      if (space == std::string_view::npos) break;
      value.remove_prefix(space + 1);
    }
    Add(Mark(Kind::kClose));
    return true;
  }

  // "+0x" with 8 hex digits, then a line number right-aligned.
  bool Row(std::string_view line) {
    if (line.size() < 12 || line[0] != '+' || line[1] != '0' || line[2] != 'x') return false;
    uint64_t address = 0;
    for (size_t i = 3; i < 11; ++i) {
      if (!IsHexDigit(line[i])) return false;
      address = address * 16 + static_cast<uint64_t>(HexValue(line[i]));
    }
    const std::string_view rest = line.substr(11);
    if (rest.size() > 24) return false;
    uint64_t number = 0;
    size_t i = 0;
    while (i < rest.size() && rest[i] == ' ') ++i;
    if (i == rest.size()) return false;
    for (; i < rest.size(); ++i) {
      if (rest[i] < '0' || rest[i] > '9') return false;
      number = number * 10 + static_cast<uint64_t>(rest[i] - '0');
    }
    const Piece row = Number(Kind::kRight, static_cast<int64_t>(number), rest.size());
    if (!Rebuilds(rest, row)) return false;
    Add(Text("+", 1));
    Add(Number(Kind::kHexFixed, static_cast<int64_t>(address), 8));
    Add(row);
    Add(Mark(Kind::kEnd));
    return true;
  }

  std::vector<Piece> pieces_;
  std::unordered_map<std::string, const std::string*> heads_;
  std::deque<std::string> stored_;
  size_t longest_ = 0;
};

bool ReadFile(const std::string& name, std::string& contents) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  char block[1 << 16];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) contents.append(block, got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// Builds the file's lines again and writes them; false on a write error.
bool Write(const std::string& name, const Parsed& parsed, char* buffer) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = true;
  char* at = buffer;
  char* const limit = buffer + kBufferSize - kSlack;
  for (const Piece& piece : parsed.Pieces()) {
    if (at + (piece.kind == Kind::kText ? piece.length : 0) > limit) {
      ok = ok && std::fwrite(buffer, 1, static_cast<size_t>(at - buffer), file) == static_cast<size_t>(at - buffer);
      at = buffer;
    }
    at = Put(at, piece);
  }
  ok = ok && std::fwrite(buffer, 1, static_cast<size_t>(at - buffer), file) == static_cast<size_t>(at - buffer);
  return std::fclose(file) == 0 && ok;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTDIR FILE...\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  std::deque<std::string> inputs;
  std::vector<Parsed> parsed;
  std::vector<std::string> outputs;
  parsed.reserve(static_cast<size_t>(argc));
  size_t longest = 0;
  for (int i = 2; i < argc; ++i) {
    inputs.emplace_back();
    if (!ReadFile(argv[i], inputs.back())) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
      return 2;
    }
    parsed.emplace_back(inputs.back());
    if (parsed.back().LongestText() > longest) longest = parsed.back().LongestText();
    outputs.push_back(folder + "/" + BaseName(argv[i]));
  }
  if (longest + kSlack > kBufferSize) {
    std::fprintf(stderr, "%s: a line of %zu bytes is longer than the buffer\n", argv[0], longest);
    return 2;
  }
  std::vector<char> buffer(kBufferSize);
  // Touch the buffer before the clock starts, as a writer that keeps its
  // buffer from file to file would have it.
  std::memset(buffer.data(), 0, buffer.size());

  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < parsed.size(); ++i) {
    if (!Write(outputs[i], parsed[i], buffer.data())) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], outputs[i].c_str());
      return 2;
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  int status = 0;
  for (size_t i = 0; i < parsed.size(); ++i) {
    std::string written;
    if (!ReadFile(outputs[i], written) || written != inputs[i]) {
      size_t at = 0;
      while (at < written.size() && at < inputs[i].size() && written[at] == inputs[i][at]) ++at;
      std::fprintf(stderr, "%s: %s differs from %s at byte %zu\n", argv[0], outputs[i].c_str(), argv[2 + i], at);
      status = 1;
    }
  }
  std::printf("%.6f\n", took.count());
  return status;
}
