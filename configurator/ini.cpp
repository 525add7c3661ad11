/*
 * Holds an INI text in memory behind the IniText handle: comment lines before the first section,
 * sections with their comment lines and items, and comment lines after the last one.
 * Ini_ReadFromFile reads a file, and Parse cuts it into lines for Reader, which hands waiting
 * comment lines to the next section or item and joins numbered " Line" chunk items back into one
 * value. Render writes the same shape back with CRLF line ends, cutting values longer than 80
 * bytes into numbered chunk lines that Reader joins again, and Ini_WriteToFile stores the result.
 * Every lookup compares names with ASCII case and outer blanks ignored; a handle made sorted
 * inserts new sections and items in name order, else at the end. String values stay escaped in
 * memory: Ini_PutString escapes, Ini_GetStringIntoBuffer unescapes.
 */
#include "ini.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "files/whole_file.h"

// The object an IniText handle points to; each function below reaches its contents through that
// handle.
struct IniTextObject {
    struct Item {
        std::string name;
        std::string value;  // as in the file: escaped, without the quotes of a string item
        bool isString = false;
        // Comment lines, as read, that are written above the item.
        std::vector<std::string> comments;
    };
    struct Section {
        std::string name;
        std::vector<std::string> comments;
        std::vector<Item> items;
    };

    // Set once by Ini_New; chooses where AddSection and AddItem insert.
    bool sorted = false;
    // Comment lines before the first section, cut off from it by a blank or ignored line; Render
    // writes a blank line after them.
    std::vector<std::string> header;
    // Comment lines left after the last line read, written at the very end.
    std::vector<std::string> trailing;
    std::vector<Section> sections;
};

namespace {

using Item = IniTextObject::Item;
using Section = IniTextObject::Section;

// Bytes beyond this are dropped before a line is parsed, so a longer item's value loses its tail.
constexpr std::size_t kLineLimit = 255;  // bytes of a line that count when reading
constexpr std::size_t kChunkSize = 80;   // longest value text written on one item line
constexpr std::string_view kChunkMark = " Line";
constexpr std::string_view kEol = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Only A to Z change, so bytes of double-byte characters compare as they are.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Name comparison of all lookups: ASCII case and surrounding blanks ignored.
bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// Compares as unsigned bytes, so names with bytes above 0x7F sort after all ASCII names.
bool NameLess(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(LowerAscii(x)) <
               static_cast<unsigned char>(LowerAscii(y));
    });
}

// Position for a new element: the end, or after every element not greater in name order.
template <typename T>
std::size_t InsertPosition(const std::vector<T>& v, std::string_view name, bool sorted) {
    // upper_bound puts a new element after those with an equal name, in arrival order; with
    // sections A and c, a new B goes at index 1.
    if (!sorted) return v.size();
    auto it = std::upper_bound(v.begin(), v.end(), name,
                               [](std::string_view n, const T& e) { return NameLess(n, e.name); });
    return static_cast<std::size_t>(it - v.begin());
}

// Returns the first match; reading can leave several sections of one name, and later ones are then
// reached only by position.
Section* FindSection(IniText ini, std::string_view name) {
    for (auto& s : ini->sections)
        if (SameName(s.name, name)) return &s;
    return nullptr;
}

Item* FindItem(IniText ini, const char* section, const char* item) {
    Section* s = FindSection(ini, section);
    if (!s) return nullptr;
    for (auto& i : s->items)
        if (SameName(i.name, item)) return &i;
    return nullptr;
}

// Returns an index, not a pointer, since the insert may move every section.
std::size_t AddSection(IniText ini, Section s) {
    std::size_t at = InsertPosition(ini->sections, s.name, ini->sorted);
    ini->sections.insert(ini->sections.begin() + static_cast<std::ptrdiff_t>(at), std::move(s));
    return at;
}

std::size_t AddItem(Section& s, Item item, bool sorted) {
    std::size_t at = InsertPosition(s.items, item.name, sorted);
    s.items.insert(s.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return at;
}

// A lead byte followed by a trail byte counts as one two-byte character in the chunk cutters
// below.
bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Length of the chunk of `text` starting at `start`: kChunkSize bytes, one fewer when the cut
// would fall inside a double-byte character of code page 936.
std::size_t ChunkLength(std::string_view text, std::size_t start) {
    // From start 0 in a 100-byte text with a two-byte character at 79 and 80, end is 80. The pair
    // is met at i = 79 with i + 1 == end, and the length is 79.
    std::size_t end = std::min(text.size(), start + kChunkSize);
    std::size_t i = start;
    while (i < end) {
        bool pair = IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
                    IsTrailByte(static_cast<unsigned char>(text[i + 1]));
        if (pair && i + 1 == end) return end - 1 - start;
        i += pair ? 2 : 1;
    }
    return end - start;
}

// A value text that a reader takes for a quoted one.
bool QuoteWrapped(std::string_view piece) {
    return piece.size() >= 2 && piece.front() == '"' && piece.back() == '"';
}

// Length of the chunk of an unquoted value starting at `start`. A chunk line's value is trimmed
// when read, and a chunk in double quotes loses them, so the cut goes only between two
// non-blank bytes and never leaves a chunk that begins and ends with a double quote; as long as
// ChunkLength allows, else shorter. 0 when no such cut lies within kChunkSize bytes.
std::size_t PlainChunkLength(std::string_view text, std::size_t start) {
    // cut positions that split no double-byte character, as ChunkLength counts them
    std::vector<std::size_t> cuts;
    const std::size_t limit = start + ChunkLength(text, start);
    for (std::size_t i = start; i < limit;) {
        bool pair = IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
                    IsTrailByte(static_cast<unsigned char>(text[i + 1]));
        i += pair ? 2 : 1;
        // Each character boundary up to the limit is a cut candidate.
        if (i <= limit) cuts.push_back(i);
    }
    // Longest candidate first, so the chunk is as long as the rules allow.
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        std::string_view piece = text.substr(start, *it - start);
        // A blank at either edge would be trimmed on reading, and a piece that starts and ends
        // with a double quote would lose both and be marked a string.
        if (IsBlank(piece.front()) || IsBlank(piece.back()) || QuoteWrapped(piece)) continue;
        // A blank just after the cut would start the next chunk and be trimmed away too.
        if (*it < text.size() && IsBlank(text[*it])) continue;
        return piece.size();
    }
    return 0;
}

// Whether a value goes on one item line: it fits, and an unquoted one reads back as itself.
bool FitsOneLine(const Item& item) {
    // A string value fits even when it starts and ends with a quote, since it is written inside
    // quotes of its own.
    if (item.value.size() > kChunkSize) return false;
    return item.isString || !QuoteWrapped(item.value);
}

// Quote, backslash, tab, newline and carriage return get backslash escapes, and other control
// bytes get \x and two lowercase hex digits (byte 1 becomes \x01). Bytes from 0x80 up pass
// unchanged.
std::string Escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes \r, \t, \n and \x with two hex digits; any other escaped byte stands for itself, so \"
// gives a quote and \xZ1 gives xZ1.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) break;  // a lone backslash at the end gives nothing
        char c = text[i];
        if (c == 'r') {
            out += '\r';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Whole decimal number within the signed 32-bit range: blanks, sign, digits, blanks.
bool ParseWholeNumber(std::string_view text, int* value) {
    // Accepts -2147483648 because the loop allows a magnitude of 2147483648. +2147483648 passes
    // the loop and is refused after the sign is applied, and 12a and an empty text are refused.
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
        if (n > 2147483648LL) return false;
    }
    if (negative) n = -n;
    if (n > 2147483647LL) return false;
    *value = static_cast<int>(n);
    return true;
}

// " Line" and decimal digits at the end of an item name: the base name in front of it, and
// whether the number is 1 (the start of a run).
bool SplitChunkName(std::string_view name, std::string_view* base, bool* first) {
    // For "Path Line0002" the digits start at 9, " Line" precedes them, the base is Path and first
    // is false. "Line1" has no room for the mark, and "Path Line" has no digits.
    std::size_t d = name.size();
    while (d > 0 && name[d - 1] >= '0' && name[d - 1] <= '9') --d;
    if (d == name.size() || d < kChunkMark.size() ||
        name.substr(d - kChunkMark.size(), kChunkMark.size()) != kChunkMark)
        return false;
    *base = Trim(name.substr(0, d - kChunkMark.size()));
    if (base->empty()) return false;
    std::string_view digits = name.substr(d);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    *first = digits == "1";
    return true;
}

class Reader {
  public:
    explicit Reader(IniText ini) : ini_(ini) {}

    // Comment lines are kept untrimmed but are cut to kLineLimit like every other line.
    void Line(std::string_view line) {
        line = line.substr(0, kLineLimit);
        std::string_view t = Trim(line);
        if (t.empty()) return Ignored();
        // A comment waits in pending_ until the next section or item takes it, or Ignored or End
        // places it.
        if (t.front() == ';') {
            pending_.emplace_back(line);
            return;
        }
        if (t.front() == '[') return Header(t);
        std::size_t eq = t.find('=');
        // A line with no '=' is dropped, like a blank one.
        if (eq == std::string_view::npos) return Ignored();
        ItemLine(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
    }

    void End() {
        ini_->trailing.insert(ini_->trailing.end(), pending_.begin(), pending_.end());
        pending_.clear();
    }

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Before the first section, a blank or unusable line moves the waiting comments into the
    // header; after it they wait for the next element.
    void Ignored() {
        if (current_ == kNone && !pending_.empty()) {
            ini_->header.insert(ini_->header.end(), pending_.begin(), pending_.end());
            pending_.clear();
        }
    }

    void Header(std::string_view t) {
        std::size_t close = t.rfind(']');
        // Text after the last ']' or an empty name makes the line ignored, so [a]b is not a
        // header.
        if (close == std::string_view::npos || !Trim(t.substr(close + 1)).empty()) return Ignored();
        std::string_view name = Trim(t.substr(1, close - 1));
        if (name.empty()) return Ignored();
        Section s;
        s.name = name;
        s.comments = std::move(pending_);
        pending_.clear();
        current_ = AddSection(ini_, std::move(s));
        // A new section ends any run of chunk lines.
        run_ = kNone;
    }

    void ItemLine(std::string_view name, std::string_view value) {
        // An item before any section, or with an empty name or value, is dropped.
        if (name.empty() || value.empty() || current_ == kNone) return Ignored();
        // Only the outer pair of quotes goes; escapes inside stay as written.
        bool isString = value.size() >= 2 && value.front() == '"' && value.back() == '"';
        if (isString) value = value.substr(1, value.size() - 2);
        Section& s = ini_->sections[current_];

        std::string_view base;
        bool first = false;
        bool chunk = SplitChunkName(name, &base, &first);
        // A later chunk joins the run's value only while a run is open; without one it becomes an
        // item under its full name. The joined item is a string if any of its chunks was quoted.
        if (chunk && !first && run_ != kNone) {
            Item& joined = s.items[run_];
            joined.value += value;
            joined.isString = joined.isString || isString;
            joined.comments.insert(joined.comments.end(), pending_.begin(), pending_.end());
            pending_.clear();
            return;
        }
        Item item;
        // The first chunk's item takes the base name, so "Path Line0001" becomes item Path.
        item.name = (chunk && first) ? base : name;
        item.value = value;
        item.isString = isString;
        item.comments = std::move(pending_);
        pending_.clear();
        std::size_t at = AddItem(s, std::move(item), ini_->sorted);
        // run_ holds an index because AddItem may move the items; a later non-chunk item closes
        // the run.
        run_ = (chunk && first) ? at : kNone;
    }

    IniText ini_;
    std::vector<std::string> pending_;  // comment lines waiting for what follows them
    std::size_t current_ = kNone;       // section that takes the items
    std::size_t run_ = kNone;           // item that takes further chunk lines
};

void Parse(IniText ini, std::string_view data) {
    Reader reader(ini);
    std::size_t start = 0;
    std::size_t i = 0;
    // Lines end at CR, LF or NUL, and CRLF and LFCR count as one break. So "a\r\n\r\nb" gives a,
    // an empty line and b.
    while (i < data.size()) {
        char c = data[i];
        if (c != '\n' && c != '\r' && c != '\0') {
            ++i;
            continue;
        }
        reader.Line(data.substr(start, i - start));
        char next = i + 1 < data.size() ? data[i + 1] : '\0';
        if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r')) ++i;
        start = ++i;
    }
    // A last line without an ending still counts.
    if (start < data.size()) reader.Line(data.substr(start));
    // Comments still waiting at the end become trailing lines.
    reader.End();
}

void WriteItemLine(std::string& out, std::string_view name, std::string_view value, bool quoted) {
    out += name;
    out += " = ";
    if (quoted) out += '"';
    out += value;
    if (quoted) out += '"';
    out += kEol;
}

void WriteLines(std::string& out, const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
        out += l;
        out += kEol;
    }
}

// Writes the header and a blank line, then each section's comments, header, items and a blank
// line, then the trailing comments.
std::string Render(IniText ini) {
    std::string out;
    if (!ini->header.empty()) {
        WriteLines(out, ini->header);
        out += kEol;
    }
    for (const auto& s : ini->sections) {
        WriteLines(out, s.comments);
        out += '[';
        out += s.name;
        out += ']';
        out += kEol;
        for (const auto& item : s.items) {
            WriteLines(out, item.comments);
            if (FitsOneLine(item)) {
                WriteItemLine(out, item.name, item.value, item.isString);
                continue;
            }
            // An unquoted value that no cut can keep whole goes in quotes: it reads back as
            // the same text, marked as a string.
            std::string_view value = item.value;
            std::vector<std::size_t> lengths;
            bool quoted = item.isString;
            // First tries plain chunks; one place with no usable cut switches the whole value to
            // quoted chunks.
            for (std::size_t at = 0; !quoted && at < value.size(); at += lengths.back()) {
                lengths.push_back(PlainChunkLength(value, at));
                quoted = lengths.back() == 0;
            }
            if (quoted) {
                lengths.clear();
                // Inside quotes, blanks and quotes at the edges survive reading, so only
                // double-byte characters limit the cuts.
                for (std::size_t at = 0; at < value.size(); at += lengths.back())
                    lengths.push_back(ChunkLength(value, at));
            }
            std::size_t at = 0;
            for (std::size_t k = 0; k < lengths.size(); ++k) {
                char suffix[16];
                // Numbers run 0001, 0002 and on, so SplitChunkName takes the first as the start of
                // a run when reading back.
                std::snprintf(suffix, sizeof suffix, "%04d", static_cast<int>(k + 1));
                WriteItemLine(out, item.name + std::string(kChunkMark) + suffix,
                              value.substr(at, lengths[k]), quoted);
                at += lengths[k];
            }
        }
        out += kEol;
    }
    WriteLines(out, ini->trailing);
    return out;
}

// Only null pointers are refused; an empty name is allowed.
bool BadName(const char* a, const char* b = "") { return !a || !b; }

// Creates the section when absent. Otherwise it replaces the value and kind of the first item with
// this name and erases every later one of the same name; a new item goes to AddItem's position.
int Put(IniText ini, const char* section, const char* name, std::string value, bool isString) {
    if (!ini || BadName(section, name)) return kIniErrArgument;
    try {
        Section* s = FindSection(ini, section);
        if (!s) {
            Section fresh;
            fresh.name = Trim(section);
            // The pointer is taken after the insert, from the returned index.
            s = &ini->sections[AddSection(ini, std::move(fresh))];
        }
        auto match = [&](const Item& i) { return SameName(i.name, name); };
        auto first = std::find_if(s->items.begin(), s->items.end(), match);
        if (first == s->items.end()) {
            Item item;
            item.name = Trim(name);
            item.value = std::move(value);
            item.isString = isString;
            AddItem(*s, std::move(item), ini->sorted);
            return 0;
        }
        first->value = std::move(value);
        first->isString = isString;
        s->items.erase(std::remove_if(first + 1, s->items.end(), match), s->items.end());
        return 0;
    } catch (const std::bad_alloc&) {
        return kIniErrNoMemory;
    }
}

}  // namespace

// Gives null when the object cannot be allocated.
IniText Ini_New(int sorted) {
    IniText ini = new (std::nothrow) IniTextObject;
    if (ini) ini->sorted = sorted != 0;
    return ini;
}

void Ini_Dispose(IniText ini) { delete ini; }

// Reading adds to what ini already holds; nothing is cleared first.
int Ini_ReadFromFile(IniText ini, const char* path) {
    if (!ini || BadName(path)) return kIniErrArgument;
    try {
        std::string data;
        if (qd57::ReadRegularFile(path, std::string::npos, &data, nullptr) != 0) return kIniErrIo;
        Parse(ini, data);
        return 0;
    } catch (const std::bad_alloc&) {
        return kIniErrNoMemory;
    }
}

int Ini_WriteToFile(IniText ini, const char* path) {
    if (!ini || BadName(path) || !*path) return kIniErrArgument;
    try {
        // Any nonzero result of the file replacement becomes kIniErrIo.
        return qd57::ReplaceFileAtomically(path, Render(ini), nullptr) == 0 ? 0 : kIniErrIo;
    } catch (const std::bad_alloc&) {
        return kIniErrNoMemory;
    }
}

int Ini_NumberOfSections(IniText ini) {
    if (!ini) return kIniErrArgument;
    return static_cast<int>(ini->sections.size());
}

// n counts from 1, and out of range gives 0 with *name null. The name points into ini, and a later
// put that inserts a section may invalidate it.
int Ini_NthSectionName(IniText ini, int n, const char** name) {
    if (!ini || !name) return kIniErrArgument;
    *name = nullptr;
    if (n < 1 || static_cast<std::size_t>(n) > ini->sections.size()) return 0;
    *name = ini->sections[static_cast<std::size_t>(n) - 1].name.c_str();
    return 1;
}

int Ini_SectionExists(IniText ini, const char* section) {
    if (!ini || BadName(section)) return kIniErrArgument;
    return FindSection(ini, section) ? 1 : 0;
}

int Ini_NumberOfItems(IniText ini, const char* section) {
    if (!ini || BadName(section)) return kIniErrArgument;
    const Section* s = FindSection(ini, section);
    return s ? static_cast<int>(s->items.size()) : 0;
}

int Ini_NthItemName(IniText ini, const char* section, int n, const char** name) {
    if (!ini || !name || BadName(section)) return kIniErrArgument;
    *name = nullptr;
    const Section* s = FindSection(ini, section);
    if (!s || n < 1 || static_cast<std::size_t>(n) > s->items.size()) return 0;
    *name = s->items[static_cast<std::size_t>(n) - 1].name.c_str();
    return 1;
}

// Returns 1 when found and parsed, 0 when absent, kIniErrNotNumber otherwise. The stored text,
// outer quotes already removed, is what gets parsed, so a quoted 12 reads as 12.
int Ini_GetInt(IniText ini, const char* section, const char* item, int* value) {
    if (!ini || !value || BadName(section, item)) return kIniErrArgument;
    const Item* i = FindItem(ini, section, item);
    if (!i) return 0;
    return ParseWholeNumber(i->value, value) ? 1 : kIniErrNotNumber;
}

int Ini_GetStringIntoBuffer(IniText ini, const char* section, const char* item, char* buffer,
                            std::size_t size) {
    // A null buffer is allowed only with size 0, which just reports whether the item exists.
    if (!ini || (!buffer && size > 0) || BadName(section, item)) return kIniErrArgument;
    if (size > 0) buffer[0] = '\0';
    const Item* i = FindItem(ini, section, item);
    if (!i) return 0;
    if (size == 0) return 1;
    try {
        std::string text = Unescape(i->value);
        // The text is cut to size - 1 bytes: with size 4, hello comes out as hel.
        std::size_t n = std::min(text.size(), size - 1);
        std::copy_n(text.data(), n, buffer);
        buffer[n] = '\0';
        return 1;
    } catch (const std::bad_alloc&) {
        return kIniErrNoMemory;
    }
}

// Returns the stored text, with escapes kept and outer quotes already removed.
int Ini_GetRawString(IniText ini, const char* section, const char* item, const char** value) {
    if (!ini || !value || BadName(section, item)) return kIniErrArgument;
    const Item* i = FindItem(ini, section, item);
    *value = i ? i->value.c_str() : nullptr;
    return i ? 1 : 0;
}

// Numbers are stored unquoted, as plain items.
int Ini_PutInt(IniText ini, const char* section, const char* item, long value) {
    return Put(ini, section, item, std::to_string(value), false);
}

int Ini_PutUInt(IniText ini, const char* section, const char* item, std::uint32_t value) {
    return Put(ini, section, item, std::to_string(value), false);
}

// Escaped before storage, so Ini_GetStringIntoBuffer gives back the original text.
int Ini_PutString(IniText ini, const char* section, const char* item, const char* text) {
    if (!text) return kIniErrArgument;
    try {
        return Put(ini, section, item, Escape(text), true);
    } catch (const std::bad_alloc&) {
        return kIniErrNoMemory;
    }
}
