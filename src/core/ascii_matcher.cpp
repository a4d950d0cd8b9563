// Index: Parsing, Compiling, Matching.
#include "core/ascii_matcher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace quorvil {

namespace {

using Inst = AsciiMatcher::Inst;
using Op = AsciiMatcher::Op;
using Check = AsciiMatcher::Check;
using ByteClass = AsciiMatcher::ByteClass;

// [SECTION] Parsing
//
// The pattern has compiled in the engine already, so it is well formed; the parser only
// has to read what it takes exactly as the engine reads it, and to give up on anything
// else (Unicode classes, POSIX classes, hexadecimal and octal escapes, quoted text, single
// bytes, repetitions of what can match the empty text, characters beyond ASCII).

struct Node {
  enum class Kind { Empty, Class, Concat, Alt, Group, Repeat, Assert } kind = Kind::Empty;
  int cls = -1;           // Class
  std::vector<int> kids;  // Concat, Alt; the one inside a Group or Repeat
  int cap = -1;           // Group: its number, -1 when it does not capture
  int min = 0;            // Repeat
  int max = 0;            // Repeat; -1: no bound
  bool greedy = true;     // Repeat
  Check check = Check::BeginText;
};

struct Flags {
  bool fold = false;      // i
  bool dot_nl = false;    // s
  bool ungreedy = false;  // U
};

bool is_word(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

ByteClass class_of(bool (*member)(unsigned char)) {
  ByteClass out;
  for (unsigned c = 0; c < 128; ++c) {
    if (member(static_cast<unsigned char>(c))) out.set(c);
  }
  return out;
}

// The engine's Perl classes: \s is [\t\n\f\r ], \w is [0-9A-Za-z_].
ByteClass perl_class(char letter) {
  ByteClass out;
  switch (letter | 0x20) {
    case 'd':
      out = class_of([](unsigned char c) { return c >= '0' && c <= '9'; });
      break;
    case 's':
      out = class_of([](unsigned char c) {
        return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
      });
      break;
    default:
      out = class_of(is_word);
      break;
  }
  return letter >= 'A' && letter <= 'Z' ? ~out : out;
}

ByteClass folded(ByteClass c) {
  ByteClass out = c;
  for (unsigned b = 'a'; b <= 'z'; ++b) {
    if (c.test(b) || c.test(b - 32)) {
      out.set(b);
      out.set(b - 32);
    }
  }
  return out;
}

class Parser {
 public:
  explicit Parser(std::string_view p) : p_(p) {}

  // The root node, or none when the pattern is not one this matcher takes.
  std::optional<int> parse() {
    Flags flags;
    const int root = alternation(flags);
    if (failed_ || at_ != p_.size()) return std::nullopt;
    return root;
  }

  std::vector<Node> nodes;
  std::vector<ByteClass> classes;
  int groups = 0;

 private:
  bool more() const { return at_ < p_.size(); }
  char peek() const { return p_[at_]; }
  int fail() {
    failed_ = true;
    return add({});
  }
  int add(Node n) {
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
  }
  int add_class(ByteClass c) {
    classes.push_back(c);
    Node n;
    n.kind = Node::Kind::Class;
    n.cls = static_cast<int>(classes.size()) - 1;
    return add(std::move(n));
  }
  int add_check(Check check) {
    Node n;
    n.kind = Node::Kind::Assert;
    n.check = check;
    return add(std::move(n));
  }
  int literal(unsigned char c, const Flags& flags) {
    ByteClass one;
    one.set(c);
    return add_class(flags.fold ? folded(one) : one);
  }

  // Branches up to the end or the ')' that closes the group; `flags` changes for the rest
  // of the group with each "(?flags)".
  int alternation(Flags& flags) {
    Node alt;
    alt.kind = Node::Kind::Alt;
    alt.kids.push_back(concat(flags));
    while (!failed_ && more() && peek() == '|') {
      ++at_;
      alt.kids.push_back(concat(flags));
    }
    return alt.kids.size() == 1 ? alt.kids[0] : add(std::move(alt));
  }

  int concat(Flags& flags) {
    Node seq;
    seq.kind = Node::Kind::Concat;
    while (!failed_ && more() && peek() != '|' && peek() != ')') {
      std::optional<int> item = atom(flags);
      if (failed_) break;
      if (!item) continue;  // a flag group: nothing to match
      seq.kids.push_back(repeats(*item, flags));
    }
    return add(std::move(seq));
  }

  // One atom, or none for "(?flags)".
  std::optional<int> atom(Flags& flags) {
    const char c = peek();
    switch (c) {
      case '(':
        return group(flags);
      case '[':
        return char_class(flags);
      case '.': {
        ++at_;
        ByteClass any;
        any.set();
        if (!flags.dot_nl) any.reset('\n');
        return add_class(any);
      }
      case '^':
        ++at_;
        return add_check(Check::BeginText);  // with (?m) too: a line holds no '\n'
      case '$':
        ++at_;
        return add_check(Check::EndText);
      case '\\':
        return escape(flags);
      case '*':
      case '+':
      case '?':
        return fail();  // nothing to repeat
      default:
        if (static_cast<unsigned char>(c) >= 0x80) return fail();
        ++at_;
        return literal(static_cast<unsigned char>(c), flags);
    }
  }

  std::optional<int> group(Flags& flags) {
    ++at_;  // '('
    Node g;
    g.kind = Node::Kind::Group;
    Flags inner = flags;
    if (p_.substr(at_, 3) == "?P<") {
      const std::size_t close = p_.find('>', at_);
      if (close == std::string_view::npos) return fail();
      at_ = close + 1;
      g.cap = ++groups;
    } else if (more() && peek() == '?') {
      ++at_;
      bool negated = false;
      Flags changed = flags;
      for (; more() && peek() != ':' && peek() != ')'; ++at_) {
        switch (peek()) {
          case '-':
            if (negated) return fail();
            negated = true;
            break;
          case 'i':
            changed.fold = !negated;
            break;
          case 's':
            changed.dot_nl = !negated;
            break;
          case 'm':  // "^" and "$" at a line break: a line has none
            break;
          case 'U':
            changed.ungreedy = !negated;
            break;
          default:
            return fail();
        }
      }
      if (!more()) return fail();
      if (peek() == ')') {
        ++at_;
        flags = changed;
        return std::nullopt;
      }
      ++at_;  // ':'
      inner = changed;
    } else {
      g.cap = ++groups;
    }
    g.kids.push_back(alternation(inner));
    if (failed_ || !more() || peek() != ')') return fail();
    ++at_;
    return add(std::move(g));
  }

  // An escape outside a class.
  std::optional<int> escape(const Flags& flags) {
    if (at_ + 1 >= p_.size()) return fail();
    const char e = p_[at_ + 1];
    at_ += 2;
    switch (e) {
      case 'd':
      case 'D':
      case 's':
      case 'S':
      case 'w':
      case 'W':
        return add_class(perl_class(e));
      case 'b':
        return add_check(Check::WordBoundary);
      case 'B':
        return add_check(Check::NotWordBoundary);
      case 'A':
        return add_check(Check::BeginText);
      case 'z':
        return add_check(Check::EndText);
      default:
        break;
    }
    if (const auto c = plain_escape(e)) return literal(*c, flags);
    return fail();
  }

  // The character of an escape that stands for one: punctuation, \t \n \r \f \v \a.
  static std::optional<unsigned char> plain_escape(char e) {
    const auto u = static_cast<unsigned char>(e);
    if (u < 0x80 && !is_word(u)) return u;
    switch (e) {
      case 't':
        return '\t';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 'f':
        return '\f';
      case 'v':
        return '\v';
      case 'a':
        return '\a';
      default:
        return std::nullopt;
    }
  }

  int char_class(const Flags& flags) {
    ++at_;  // '['
    bool negated = false;
    if (more() && peek() == '^') {
      negated = true;
      ++at_;
    }
    ByteClass members;
    bool first = true;
    while (more() && (first || peek() != ']')) {
      first = false;
      if (p_.substr(at_, 2) == "[:") return fail();
      if (peek() == '\\' && at_ + 1 < p_.size()) {
        const char e = p_[at_ + 1];
        if (std::string_view("dDsSwW").find(e) != std::string_view::npos) {
          members |= perl_class(e);
          at_ += 2;
          continue;
        }
      }
      const std::optional<unsigned char> lo = class_char();
      if (!lo) return fail();
      unsigned char hi = *lo;
      if (at_ + 1 < p_.size() && peek() == '-' && p_[at_ + 1] != ']') {
        ++at_;
        const std::optional<unsigned char> h = class_char();
        if (!h || *h < *lo) return fail();
        hi = *h;
      }
      for (unsigned c = *lo; c <= hi; ++c) members.set(c);
    }
    if (!more()) return fail();
    ++at_;  // ']'
    if (flags.fold) members = folded(members);
    return add_class(negated ? ~members : members);
  }

  // One character of a class: a plain one or an escape that stands for one.
  std::optional<unsigned char> class_char() {
    if (!more()) return std::nullopt;
    const auto c = static_cast<unsigned char>(peek());
    if (c >= 0x80) return std::nullopt;
    if (c != '\\') {
      ++at_;
      return c;
    }
    if (at_ + 1 >= p_.size()) return std::nullopt;
    const char e = p_[at_ + 1];
    at_ += 2;
    return plain_escape(e);
  }

  // The repetitions after an atom: one at most (the engine refuses "**"), lazy with '?'.
  int repeats(int item, const Flags& flags) {
    if (!more()) return item;
    int min = 0;
    int max = -1;
    const char c = peek();
    if (c == '*') {
      ++at_;
    } else if (c == '+') {
      min = 1;
      ++at_;
    } else if (c == '?') {
      max = 1;
      ++at_;
    } else if (c != '{' || !counted(min, max)) {
      return item;
    }
    bool greedy = true;
    if (more() && peek() == '?') {
      greedy = false;
      ++at_;
    }
    if (flags.ungreedy) greedy = !greedy;
    if (more() &&
        (peek() == '*' || peek() == '+' || peek() == '?' || (peek() == '{' && looks_counted()))) {
      return fail();
    }
    Node r;
    r.kind = Node::Kind::Repeat;
    r.kids.push_back(item);
    r.min = min;
    r.max = max;
    r.greedy = greedy;
    return add(std::move(r));
  }

  // "{n}", "{n,}" or "{n,m}" at the cursor, read past; anything else is a literal '{'.
  bool counted(int& min, int& max) {
    std::size_t j = at_ + 1;
    const auto number = [&](int& out) {
      const std::size_t from = j;
      long v = 0;
      while (j < p_.size() && is_digit(p_[j]) && j - from < 5) v = v * 10 + (p_[j++] - '0');
      if (j == from || (j < p_.size() && is_digit(p_[j]))) return false;
      out = static_cast<int>(v);
      return true;
    };
    if (!number(min)) return false;
    max = min;
    if (j < p_.size() && p_[j] == ',') {
      ++j;
      max = -1;
      if (j < p_.size() && is_digit(p_[j]) && !number(max)) return false;
    }
    if (j >= p_.size() || p_[j] != '}') return false;
    at_ = j + 1;
    return true;
  }
  bool looks_counted() {
    const std::size_t at = at_;
    int a = 0;
    int b = 0;
    const bool is = counted(a, b);
    at_ = at;
    return is;
  }

  std::string_view p_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// [SECTION] Compiling
//
// The program is the engine's shape: a Split tries its first choice, then its second; a
// repetition of one class is a single Run that takes the longest (or, lazy, the shortest)
// stretch first. Counted repetitions of anything else are written out, as the engine
// writes them.

constexpr std::size_t kMaxProgram = 2000;

class Compiler {
 public:
  Compiler(const std::vector<Node>& nodes, std::vector<Inst>& out) : nodes_(nodes), out_(out) {}

  bool emit(int id) {
    if (out_.size() > kMaxProgram) return false;
    const Node& n = nodes_[static_cast<std::size_t>(id)];
    switch (n.kind) {
      case Node::Kind::Empty:
        return true;
      case Node::Kind::Class:
        out_.push_back({Op::Class, true, Check::BeginText, static_cast<uint16_t>(n.cls), 0, 0});
        return true;
      case Node::Kind::Concat:
        for (const int k : n.kids) {
          if (!emit(k)) return false;
        }
        return true;
      case Node::Kind::Alt:
        return alternation(n);
      case Node::Kind::Group:
        if (n.cap < 0) return emit(n.kids[0]);
        push(Op::Save, 2 * n.cap);
        if (!emit(n.kids[0])) return false;
        push(Op::Save, 2 * n.cap + 1);
        return true;
      case Node::Kind::Repeat:
        return repeat(n);
      case Node::Kind::Assert:
        out_.push_back({Op::Assert, true, n.check, 0, 0, 0});
        return true;
    }
    return false;
  }

  // Whether the node can match the empty text.
  bool nullable(int id) const {
    const Node& n = nodes_[static_cast<std::size_t>(id)];
    switch (n.kind) {
      case Node::Kind::Class:
        return false;
      case Node::Kind::Concat:
        return std::all_of(n.kids.begin(), n.kids.end(), [&](int k) { return nullable(k); });
      case Node::Kind::Alt:
        return std::any_of(n.kids.begin(), n.kids.end(), [&](int k) { return nullable(k); });
      case Node::Kind::Group:
        return nullable(n.kids[0]);
      case Node::Kind::Repeat:
        return n.min == 0 || nullable(n.kids[0]);
      default:
        return true;
    }
  }

 private:
  int here() const { return static_cast<int>(out_.size()); }
  int push(Op op, int32_t x = 0, int32_t y = 0) {
    out_.push_back({op, true, Check::BeginText, 0, x, y});
    return here() - 1;
  }

  bool alternation(const Node& n) {
    std::vector<int> jumps;
    for (std::size_t i = 0; i + 1 < n.kids.size(); ++i) {
      const int split = push(Op::Split, here() + 1);
      if (!emit(n.kids[i])) return false;
      jumps.push_back(push(Op::Jump));
      out_[static_cast<std::size_t>(split)].y = here();
    }
    if (!emit(n.kids.back())) return false;
    for (const int j : jumps) out_[static_cast<std::size_t>(j)].x = here();
    return true;
  }

  // A Split whose preferred choice is the next instruction (greedy) or `other` (lazy).
  int choice(bool greedy) {
    const int s = push(Op::Split);
    out_[static_cast<std::size_t>(s)].x = greedy ? s + 1 : -1;
    out_[static_cast<std::size_t>(s)].y = greedy ? -1 : s + 1;
    return s;
  }
  void aim(int split, int target) {
    Inst& in = out_[static_cast<std::size_t>(split)];
    (in.x == -1 ? in.x : in.y) = target;
  }

  bool repeat(const Node& n) {
    const int kid = n.kids[0];
    const Node& k = nodes_[static_cast<std::size_t>(kid)];
    if (k.kind == Node::Kind::Class) {
      out_.push_back(
          {Op::Run, n.greedy, Check::BeginText, static_cast<uint16_t>(k.cls), n.min, n.max});
      return true;
    }
    // The engine handles a loop over empty matches in ways of its own: left to it.
    if (n.max < 0 && nullable(kid)) return false;
    for (int i = 0; i < n.min; ++i) {
      if (!emit(kid)) return false;
    }
    if (n.max < 0) {
      const int loop = choice(n.greedy);
      if (!emit(kid)) return false;
      push(Op::Jump, loop);
      aim(loop, here());
      return true;
    }
    std::vector<int> skips;
    for (int i = n.min; i < n.max; ++i) {
      skips.push_back(choice(n.greedy));
      if (!emit(kid)) return false;
    }
    for (const int s : skips) aim(s, here());
    return true;
  }

  const std::vector<Node>& nodes_;
  std::vector<Inst>& out_;
};

}  // namespace

std::optional<AsciiMatcher> AsciiMatcher::compile(std::string_view pattern, int groups) {
  Parser parser(pattern);
  const std::optional<int> root = parser.parse();
  if (!root || parser.groups != groups || parser.classes.size() > 0xFFFF) return std::nullopt;
  AsciiMatcher m;
  Compiler compiler(parser.nodes, m.program_);
  if (!compiler.emit(*root) || m.program_.size() > kMaxProgram) return std::nullopt;
  m.program_.push_back({Op::Match, true, Check::BeginText, 0, 0, 0});
  m.classes_ = std::move(parser.classes);
  m.groups_ = groups;
  // Only where paths meet can a state come round again: the start, the targets of
  // Split and Jump, the instruction after a Run. The others follow one path from there.
  std::vector<bool> join(m.program_.size() + 1, false);
  join[0] = true;
  for (std::size_t pc = 0; pc < m.program_.size(); ++pc) {
    const Inst& in = m.program_[pc];
    if (in.op == Op::Split) join[static_cast<std::size_t>(in.y)] = true;
    if (in.op == Op::Split || in.op == Op::Jump) join[static_cast<std::size_t>(in.x)] = true;
    if (in.op == Op::Run) join[pc + 1] = true;
  }
  ByteClass line_bytes;
  line_bytes.set();
  line_bytes.reset('\n');
  for (std::size_t pc = 0; pc < m.program_.size(); ++pc) {
    Inst& in = m.program_[pc];
    if (join[pc]) in.memo = static_cast<int32_t>(m.memo_rows_++);
    if (in.op == Op::Class || in.op == Op::Run) {
      in.any = (m.classes_[in.cls] & line_bytes) == line_bytes;
    }
  }
  m.anchored_ = m.program_[0].op == Op::Assert && m.program_[0].check == Check::BeginText;
  std::size_t pc = 0;
  while (m.program_[pc].op == Op::Save) ++pc;
  const Inst& lead = m.program_[pc];
  if (lead.op == Op::Class || (lead.op == Op::Run && lead.x >= 1)) {
    m.first_ = m.classes_[lead.cls];
    if (m.first_->count() == 1) {
      for (int b = 0; b < 128; ++b) {
        if ((*m.first_)[static_cast<std::size_t>(b)]) m.first_byte_ = b;
      }
    }
  }
  return m;
}

// [SECTION] Matching

namespace {

// A step the search comes back to: a state to explore, a group slot to restore, or the
// next length to try of a Run.
struct Job {
  enum class Kind : uint8_t { Explore, Restore, Longer, Shorter } kind;
  int32_t pc;
  int32_t pos;
  int32_t a;  // Restore: the slot; Longer, Shorter: the length to try
  int32_t b;  // Restore: its value; Longer: the most there is
};

// A stack that lives in the frame until it outgrows it.
class JobStack {
 public:
  bool empty() const { return size_ == 0; }
  Job pop() { return data_[--size_]; }
  void push(const Job& j) {
    if (size_ == capacity_) grow();
    data_[size_++] = j;
  }

 private:
  void grow() {
    auto bigger = std::make_unique<Job[]>(capacity_ * 2);
    std::copy(data_, data_ + size_, bigger.get());
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ *= 2;
  }
  std::array<Job, 128> local_;
  std::unique_ptr<Job[]> heap_;
  Job* data_ = local_.data();
  std::size_t size_ = 0;
  std::size_t capacity_ = local_.size();
};

// The visited states, one bit for each instruction at each offset.
class Visited {
 public:
  Visited(std::size_t rows, std::size_t positions) : stride_(positions) {
    const std::size_t words = (rows * positions + 63) / 64;
    if (words > local_.size()) {
      heap_ = std::make_unique<uint64_t[]>(words);
      bits_ = heap_.get();
    }
    std::fill(bits_, bits_ + words, 0);
  }
  // Marks the state; false when it was marked already.
  bool visit(int row, int pos) {
    const std::size_t i = static_cast<std::size_t>(row) * stride_ + static_cast<std::size_t>(pos);
    uint64_t& w = bits_[i / 64];
    const uint64_t bit = uint64_t{1} << (i % 64);
    if ((w & bit) != 0) return false;
    w |= bit;
    return true;
  }

 private:
  std::array<uint64_t, 96> local_;
  std::unique_ptr<uint64_t[]> heap_;
  uint64_t* bits_ = local_.data();
  std::size_t stride_;
};

bool holds(std::string_view text, int pos, Check check) {
  const int n = static_cast<int>(text.size());
  switch (check) {
    case Check::BeginText:
      return pos == 0;
    case Check::EndText:
      return pos == n;
    default: {
      const bool left = pos > 0 && is_word(static_cast<unsigned char>(text[pos - 1]));
      const bool right = pos < n && is_word(static_cast<unsigned char>(text[pos]));
      return (left != right) == (check == Check::WordBoundary);
    }
  }
}

}  // namespace

bool AsciiMatcher::match(std::string_view text, std::size_t count,
                         std::vector<std::optional<MatchSpan>>& out) const {
  const int n = static_cast<int>(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  Visited visited(memo_rows_, text.size() + 1);
  JobStack jobs;
  const std::size_t nslots = 2 * static_cast<std::size_t>(groups_ + 1);
  std::array<int32_t, 32> local_slots;
  std::vector<int32_t> heap_slots;
  int32_t* slots = local_slots.data();
  if (nslots > local_slots.size()) {
    heap_slots.resize(nslots);
    slots = heap_slots.data();
  }
  std::fill(slots, slots + nslots, -1);

  const int last_start = anchored_ ? 0 : n;
  for (int start = 0; start <= last_start; ++start) {
    if (first_) {
      if (first_byte_ >= 0) {
        const void* at =
            std::memchr(bytes + start, first_byte_, static_cast<std::size_t>(n - start));
        if (at == nullptr) break;
        start = static_cast<int>(static_cast<const unsigned char*>(at) - bytes);
      } else {
        while (start < n && !(*first_)[bytes[start]]) ++start;
        if (start == n) break;
      }
    }
    jobs.push({Job::Kind::Explore, 0, start, 0, 0});
    while (!jobs.empty()) {
      const Job job = jobs.pop();
      int pc = job.pc;
      int pos = job.pos;
      if (job.kind == Job::Kind::Restore) {
        slots[job.a] = job.b;
        continue;
      }
      if (job.kind == Job::Kind::Longer || job.kind == Job::Kind::Shorter) {
        // The Run at `pc` from `pos` tries its next length.
        const Inst& run = program_[static_cast<std::size_t>(pc)];
        const int len = job.a;
        if (job.kind == Job::Kind::Shorter && len > run.x) {
          jobs.push({Job::Kind::Shorter, pc, pos, len - 1, 0});
        } else if (job.kind == Job::Kind::Longer && len < job.b) {
          jobs.push({Job::Kind::Longer, pc, pos, len + 1, job.b});
        }
        pc += 1;
        pos += len;
      }
      for (;;) {
        const Inst& in = program_[static_cast<std::size_t>(pc)];
        if (in.memo >= 0 && !visited.visit(in.memo, pos)) break;
        if (in.op == Op::Class) {
          if (pos < n && (in.any || classes_[in.cls][bytes[pos]])) {
            ++pc;
            ++pos;
            continue;
          }
          break;
        }
        if (in.op == Op::Run) {
          const ByteClass& cls = classes_[in.cls];
          const int limit = in.y < 0 ? n - pos : std::min(in.y, n - pos);
          int len = in.any ? limit : 0;
          while (len < limit && cls[bytes[pos + len]]) ++len;
          if (len < in.x) break;
          if (in.greedy) {
            if (len > in.x) jobs.push({Job::Kind::Shorter, pc, pos, len - 1, 0});
            pos += len;
          } else {
            if (len > in.x) jobs.push({Job::Kind::Longer, pc, pos, in.x + 1, len});
            pos += in.x;
          }
          ++pc;
          continue;
        }
        if (in.op == Op::Split) {
          jobs.push({Job::Kind::Explore, in.y, pos, 0, 0});
          pc = in.x;
          continue;
        }
        if (in.op == Op::Jump) {
          pc = in.x;
          continue;
        }
        if (in.op == Op::Save) {
          jobs.push({Job::Kind::Restore, 0, 0, in.x, slots[in.x]});
          slots[in.x] = pos;
          ++pc;
          continue;
        }
        if (in.op == Op::Assert) {
          if (!holds(text, pos, in.check)) break;
          ++pc;
          continue;
        }
        // Match: the first in the order of preference is the engine's.
        slots[0] = start;
        slots[1] = pos;
        count = std::min(count, static_cast<std::size_t>(groups_) + 1);
        out.resize(count);
        for (std::size_t g = 0; g < count; ++g) {
          const int32_t s = slots[2 * g];
          const int32_t e = slots[2 * g + 1];
          if (s < 0 || e < 0) {
            out[g].reset();
          } else {
            out[g] = MatchSpan{static_cast<std::size_t>(s), static_cast<std::size_t>(e)};
          }
        }
        return true;
      }
    }
  }
  return false;
}

}  // namespace quorvil
