/*
 * Edits the active sheet of an xlsx workbook in memory and packs the result back into a zip
 * archive. Opening copies the archive's entries into a Package, then follows relationship parts
 * from the package root to the workbook, the active sheet, the styles and the shared strings.
 * Text, format and merge calls change the parsed XML trees and mark the changed parts as dirty.
 * Saving serialises the dirty trees and copies the other entries byte for byte, so content that
 * this code does not understand survives. The helper structs hold raw pointers and XML node
 * handles into one heap-allocated Impl, and strings and styles must be loaded before the sheet is
 * used.
 */
#include "xlsx/workbook.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "model/chip_file.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace lumaro {

namespace {

// Sheet limits of the xlsx format, with rows and columns counted from 1. The last column, 16384,
// is XFD: 24*676 + 6*26 + 4.
constexpr unsigned kMaxRows = 1048576;
constexpr unsigned kMaxColumns = 16384;

// These are compared with the end of a relationship type, so the namespace in front may differ
// between dialects of the format.
constexpr std::string_view kRelTypeOfficeDocument = "/officeDocument";
constexpr std::string_view kRelTypeStyles = "/styles";
constexpr std::string_view kRelTypeSharedStrings = "/sharedStrings";
// Used to build the full type when a relationship is written, whereas reading looks at the type's
// ending.
constexpr std::string_view kRelNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kStylesContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

// Element order inside a worksheet and a style sheet: a new element has to go
// before every sibling that the schema puts after it, or Excel "repairs" the file.
constexpr std::array<std::string_view, 38> kWorksheetOrder = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
    "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
    "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations",
    "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
    "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing",
    "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls", "webPublishItems", "tableParts"};
// The position in this array is the rank that ensure_child compares, so entries must stay in
// schema order.
constexpr std::array<std::string_view, 11> kStyleSheetOrder = {
    "numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs", "cellStyles", "dxfs", "tableStyles",
    "colors", "extLst"};
// The positions matter beyond this array: BorderStyle::write treats the first five as sides that
// are always present, and Styles::derive addresses left, right, top and bottom as 0 to 3.
constexpr std::array<std::string_view, 7> kBorderSides = {"left",     "right",    "top",       "bottom",
                                                          "diagonal", "vertical", "horizontal"};

// Has one font, two fills, one border and one cell format, so index 0 exists in each list and
// Styles::load has nothing to add. Excel reserves the first two fills for none and gray125.
const char* kMinimalStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// Drops a namespace prefix: "x:row" and "row" both give "row". The result is a view into the given
// name, so it must not outlive that string.
std::string_view local_name(const char* name) {
    std::string_view n(name);
    auto colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// "x:" for <x:worksheet>, "" for an element in the default namespace; new
// elements take their parent's prefix so they land in the same namespace.
std::string prefix_of(pugi::xml_node node) {
    std::string_view n(node.name());
    auto colon = n.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(n.substr(0, colon + 1));
}

// Ignores the prefix and rejects text and comment nodes, which matters because whitespace text is
// kept when parts are parsed.
bool is_element(pugi::xml_node node, std::string_view local) {
    return node.type() == pugi::node_element && local_name(node.name()) == local;
}

// Gives a null node when nothing matches. pugixml lets a null node be searched like an empty one,
// so lookups can be nested without a check in between.
pugi::xml_node child_element(pugi::xml_node parent, std::string_view local) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (is_element(c, local)) return c;
    return {};
}

// The XML declaration is kept as a node of its own in front of the root, so the first child of the
// document may not be the root element.
pugi::xml_node root_element(const pugi::xml_document& doc) {
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return c;
    return {};
}

// An attribute by its local name, whatever prefix the document bound to it
// ("r:id", "ns1:id"). Good enough here: no element we read carries two
// attributes with one local name.
pugi::xml_attribute attribute_local(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (local_name(a.name()) == local) return a;
    return {};
}

// Gives N, one past the last valid rank, for a name that the order does not list.
template <std::size_t N>
std::size_t order_rank(const std::array<std::string_view, N>& order, std::string_view local) {
    auto it = std::find(order.begin(), order.end(), local);
    return it == order.end() ? N : static_cast<std::size_t>(it - order.begin());
}

// The child of that local name, created at its schema place when missing.
template <std::size_t N>
pugi::xml_node ensure_child(pugi::xml_node parent, std::string_view local,
                            const std::array<std::string_view, N>& order) {
    if (pugi::xml_node found = child_element(parent, local)) return found;
    const std::string name = prefix_of(parent) + std::string(local);
    const std::size_t rank = order_rank(order, local);
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        // Unlisted elements have rank N and are passed over as insertion points. For example, a
        // new mergeCells (rank 14) skips sheetData (rank 5) and goes in front of pageMargins (rank
        // 20).
        std::size_t r = order_rank(order, local_name(c.name()));
        if (r < N && r > rank) return parent.insert_child_before(name.c_str(), c);
    }
    return parent.append_child(name.c_str());
}

// Takes plain decimal digits, with no sign, blank or trailing text, and throws on an empty string.
// The second argument names the value in the error message.
unsigned parse_unsigned(std::string_view text, const char* what) {
    if (text.empty()) throw XlsxError(std::string("missing ") + what);
    unsigned long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw XlsxError(std::string("bad ") + what + " '" + std::string(text) + "'");
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit sum cannot wrap however long the text is.
        if (v > 0xFFFFFFFFull) throw XlsxError(std::string("bad ") + what + " '" + std::string(text) + "'");
    }
    return static_cast<unsigned>(v);
}

// Zero is the starting value for the base-26 sum in parse_cell_reference; real letters count from
// A = 1.
struct CellAddress {
    unsigned row = 0;
    unsigned column = 0;
};

// "AB12" -> row 12, column 28; absolute markers ("$A$1") are allowed.
CellAddress parse_cell_reference(std::string_view ref) {
    CellAddress a;
    std::size_t i = 0;
    if (i < ref.size() && ref[i] == '$') ++i;
    std::size_t letters = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        // Clearing bit 0x20 turns an ASCII lower-case letter into its capital, so "ab12" reads
        // like "AB12".
        char c = static_cast<char>(ref[i] & ~0x20);
        // Letters are digits from 1 to 26 without a zero: for "AB", A gives 1 and B gives 1*26 + 2
        // = 28.
        a.column = a.column * 26 + static_cast<unsigned>(c - 'A' + 1);
        // Stopping at three letters bounds the column at 18278 (ZZZ), so the sum cannot overflow
        // on a long run of letters.
        if (++letters > 3) throw XlsxError("bad cell reference '" + std::string(ref) + "'");
        ++i;
    }
    if (i < ref.size() && ref[i] == '$') ++i;
    if (letters == 0) throw XlsxError("bad cell reference '" + std::string(ref) + "'");
    a.row = parse_unsigned(ref.substr(i), "cell reference");
    return a;
}

// Both corners belong to the range, and overlaps relies on first being no greater than last;
// parse_range and merge each see to that.
struct CellRange {
    unsigned first_row, first_column, last_row, last_column;
    // Two rectangles meet when both their row spans and their column spans meet. One shared cell
    // is enough: A1:B2 and B2:C3 overlap at B2.
    bool overlaps(const CellRange& o) const {
        return first_row <= o.last_row && o.first_row <= last_row && first_column <= o.last_column &&
               o.first_column <= last_column;
    }
};

// A reference without a colon becomes a range of one cell, and reversed corners are put in order,
// so "C5:A1" gives the same range as "A1:C5".
CellRange parse_range(std::string_view ref) {
    auto colon = ref.find(':');
    CellAddress a = parse_cell_reference(ref.substr(0, colon));
    CellAddress b = colon == std::string_view::npos ? a : parse_cell_reference(ref.substr(colon + 1));
    return {std::min(a.row, b.row), std::min(a.column, b.column), std::max(a.row, b.row),
            std::max(a.column, b.column)};
}

// Spreadsheet text cannot hold most control characters as such; the format's
// own escape "_xHHHH_" stands for them, so a literal "_xHHHH_" must itself be
// escaped by escaping its underscore.
std::string escape_cell_text(std::string_view text) {
    auto is_hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Tab, line feed and carriage return are legal in XML text and stay as they are.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            // Exactly large enough: "_x0001_" is seven characters plus the terminating zero.
            char buf[8];
            std::snprintf(buf, sizeof buf, "_x%04X_", c);
            out += buf;
        } else if (c == '_' && i + 6 < text.size() && text[i + 1] == 'x' && is_hex(text[i + 2]) &&
                   is_hex(text[i + 3]) && is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_') {
            // Escapes just the underscore: "_x0041_" becomes "_x005F_x0041_", which a reader turns
            // back into the literal "_x0041_" instead of the letter A.
            out += "_x005F_";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// XML consumers may trim or fold white space unless the element says otherwise, so blanks at
// either end, and line feeds anywhere, ask for xml:space="preserve".
bool needs_space_preserve(std::string_view text) {
    if (text.empty()) return false;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return space(text.front()) || space(text.back()) || text.find('\n') != std::string_view::npos;
}

// Expects a freshly created element, because the xml:space attribute is appended without looking
// for an existing one. pugixml escapes markup characters such as & and < itself when the document
// is saved.
void set_text_element(pugi::xml_node t, std::string_view text) {
    std::string escaped = escape_cell_text(text);
    // Passing a C string loses nothing after a zero byte, since the escaping has already turned
    // such a byte into "_x0000_".
    t.text().set(escaped.c_str());
    if (needs_space_preserve(text)) t.append_attribute("xml:space").set_value("preserve");
}

// The text of a plain shared string (<si><t>..</t></si>); rich text runs and
// phonetic hints are not plain and give nothing.
bool plain_string_item(pugi::xml_node si, std::string& text) {
    pugi::xml_node t;
    for (pugi::xml_node c = si.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        // A second element of whatever kind, or a first one other than t, means that the item
        // holds more than plain text, so it must not be reused for a plain string.
        if (t || !is_element(c, "t")) return false;
        t = c;
    }
    if (!t) return false;
    text = t.text().get();
    return true;
}

// Joins a relationship target to the folder of the part that holds it.
std::string resolve_part(std::string_view source_part, std::string_view target) {
    std::vector<std::string> segments;
    // A leading slash makes the target absolute within the package, so the folder of the source
    // part is left out.
    if (!target.empty() && target.front() == '/') {
        target.remove_prefix(1);
    } else {
        std::string_view dir = source_part;
        auto slash = dir.rfind('/');
        dir = slash == std::string_view::npos ? std::string_view() : dir.substr(0, slash);
        std::stringstream ss{std::string(dir)};
        for (std::string s; std::getline(ss, s, '/');)
            if (!s.empty()) segments.push_back(s);
    }
    std::stringstream ts{std::string(target)};
    // Resolves "." and ".." segment by segment: from "xl/workbook.xml", the target
    // "../docProps/app.xml" gives "docProps/app.xml". A ".." at the package root is ignored, so
    // the result never climbs above it.
    for (std::string s; std::getline(ts, s, '/');) {
        if (s.empty() || s == ".") continue;
        if (s == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(s);
    }
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

// Maps "xl/workbook.xml" to "xl/_rels/workbook.xml.rels". An empty name gives "_rels/.rels", the
// relationships of the package itself, which is where find_parts starts.
std::string rels_part_of(std::string_view part) {
    auto slash = part.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

// pugixml delivers its output in several chunks, so each write appends to what is already there.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

using Attributes = std::map<std::string, std::string>;

// The map sorts by name, which makes two elements equal whatever order their attributes were
// written in. A null node gives an empty map, so the result of child_element can be passed
// straight in.
Attributes attributes_of(pugi::xml_node node) {
    Attributes attrs;
    if (!node) return attrs;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) attrs[a.name()] = a.value();
    return attrs;
}

// Flattens the sorted attributes into a lookup key, for example "fontId=0;numFmtId=0;". The key
// lives in memory and is not written to the workbook.
std::string signature_of(const Attributes& attrs) {
    std::string s;
    for (const auto& [k, v] : attrs) {
        s += k;
        s += '=';
        s += v;
        s += ';';
    }
    return s;
}

// Appends without looking for attributes of the same name, so the node must be new.
void write_attributes(pugi::xml_node node, const Attributes& attrs) {
    for (const auto& [k, v] : attrs) node.append_attribute(k.c_str()).set_value(v.c_str());
}

// One border as a comparable value: the style and colour of each side.
struct BorderStyle {
    // Attributes of the border element itself, such as the direction of a diagonal line; they take
    // part in the comparison too.
    Attributes attrs;
    struct Side {
        std::string style;
        Attributes color;
    };
    // Indexed by position in kBorderSides.
    std::array<Side, kBorderSides.size()> sides;

    static BorderStyle read(pugi::xml_node border) {
        BorderStyle b;
        b.attrs = attributes_of(border);
        for (pugi::xml_node c = border.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            std::string_view name = local_name(c.name());
            // The strict dialect of the format calls these sides start and end. Folding them into
            // left and right lets equal borders match, and a border that is written again uses the
            // latter names.
            if (name == "start") name = "left";
            if (name == "end") name = "right";
            std::size_t i = order_rank(kBorderSides, name);
            if (i >= kBorderSides.size()) continue;
            // A side without a style attribute gets an empty string here, which signature and
            // write take as no line.
            b.sides[i].style = c.attribute("style").value();
            b.sides[i].color = attributes_of(child_element(c, "color"));
        }
        return b;
    }

    std::string signature() const {
        std::string s = signature_of(attrs);
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const Side& side = sides[i];
            // The separator goes in before the side is skipped, so a style's position tells which
            // side it belongs to: a thin left border is "|thin/||||||" and a thin right one is
            // "||thin/|||||".
            s += '|';
            // A side without a style draws nothing, whatever colour it names.
            if (side.style.empty() || side.style == "none") continue;
            s += side.style;
            s += '/';
            s += signature_of(side.color);
        }
        return s;
    }

    // Expects an empty border element and adds the sides in the order of kBorderSides.
    void write(pugi::xml_node border, const std::string& prefix) const {
        write_attributes(border, attrs);
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const Side& side = sides[i];
            bool always = i < 5;  // left..diagonal are written even when empty, as Excel does
            if (!always && side.style.empty()) continue;
            pugi::xml_node n = border.append_child((prefix + std::string(kBorderSides[i])).c_str());
            // An empty side gets neither style nor colour, in line with signature, which ignores
            // the colour of such a side.
            if (side.style.empty()) continue;
            n.append_attribute("style").set_value(side.style.c_str());
            if (!side.color.empty()) write_attributes(n.append_child((prefix + "color").c_str()), side.color);
        }
    }
};

// One cell format record as a comparable value.
struct XfSpec {
    // Attributes of the xf element itself, with the ids and flags normalised by read. Alignment
    // and protection are child elements in the XML and stay empty when absent.
    Attributes attrs;
    Attributes alignment;
    Attributes protection;

    static XfSpec read(pugi::xml_node xf) {
        XfSpec x;
        x.attrs = attributes_of(xf);
        // An id that is left out counts as 0, so a record that omits it compares equal to one that
        // spells it out. derive also relies on borderId being present.
        for (const char* id : {"numFmtId", "fontId", "fillId", "borderId", "xfId"})
            x.attrs.try_emplace(id, "0");
        // XML booleans have two spellings; folding them makes applyBorder="true" and
        // applyBorder="1" the same format.
        for (auto& [k, v] : x.attrs) {
            if (v == "true") v = "1";
            if (v == "false") v = "0";
        }
        x.alignment = attributes_of(child_element(xf, "alignment"));
        x.protection = attributes_of(child_element(xf, "protection"));
        return x;
    }

    // The bars keep the three groups apart, so an attribute of the alignment cannot be taken for
    // one of the record itself.
    std::string signature() const {
        return signature_of(attrs) + '|' + signature_of(alignment) + '|' + signature_of(protection);
    }

    // Alignment goes before protection because the schema fixes that order inside xf.
    void write(pugi::xml_node xf, const std::string& prefix) const {
        write_attributes(xf, attrs);
        if (!alignment.empty()) write_attributes(xf.append_child((prefix + "alignment").c_str()), alignment);
        if (!protection.empty()) write_attributes(xf.append_child((prefix + "protection").c_str()), protection);
    }
};

// Null stands for the schema's default, general, which is expressed by leaving the attribute out.
// vertical_text does the same for bottom.
const char* horizontal_text(HorizontalAlign h) {
    switch (h) {
        case HorizontalAlign::left: return "left";
        case HorizontalAlign::center: return "center";
        case HorizontalAlign::right: return "right";
        case HorizontalAlign::general: break;
    }
    return nullptr;
}

const char* vertical_text(VerticalAlign v) {
    switch (v) {
        case VerticalAlign::center: return "center";
        case VerticalAlign::top: return "top";
        case VerticalAlign::bottom: break;
    }
    return nullptr;
}

// Discarding closes an archive without writing it, which suits both the read-only archive and a
// half-built one that an exception abandons. After a successful zip_close the pointer must be
// released first, since the handle is gone by then.
struct ZipDeleter {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDeleter>;

// zip_source_free drops one reference and does not necessarily destroy the source, which serialise
// depends on.
struct ZipSourceDeleter {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceDeleter>;

// Pairs zip_error_init with zip_error_fini on every way out, exceptions included. text returns a
// copy, so the message outlives the error object.
struct ZipErrorText {
    zip_error_t error;
    ZipErrorText() { zip_error_init(&error); }
    ~ZipErrorText() { zip_error_fini(&error); }
    std::string text() { return zip_error_strerror(&error); }
};

std::string read_whole_file(const fs::path& path) {
    // With an error code, a failed lookup does not throw a filesystem exception; it counts as not
    // being a file and is reported as an XlsxError.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw XlsxError("not a file: " + path.string());
    std::ifstream in(path, std::ios::binary);
    if (!in) throw XlsxError("cannot open " + path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw XlsxError("cannot read " + path.string());
    return bytes;
}

// Turns a false return from write_file_atomically into an exception that carries the reason.
void write_file_whole(const fs::path& target, const std::string& bytes) {
    std::string why;
    if (!write_file_atomically(target, bytes, &why)) throw XlsxError(why);
}

}  // namespace

// Inverse of the letter sum in parse_cell_reference. The numbering has no zero digit, hence the
// subtraction of 1 in each round: 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1 gives "A", so the
// result is "AB".
std::string column_letters(unsigned column) {
    if (column == 0 || column > kMaxColumns) throw XlsxError("column out of range: " + std::to_string(column));
    std::string out;
    while (column > 0) {
        unsigned rem = (column - 1) % 26;
        out.insert(out.begin(), static_cast<char>('A' + rem));
        column = (column - 1) / 26;
    }
    return out;
}

// Also serves as the range check for callers: the row is tested here and the column in
// column_letters, and either one throws when it is zero or too large.
std::string cell_reference(unsigned row, unsigned column) {
    if (row == 0 || row > kMaxRows) throw XlsxError("row out of range: " + std::to_string(row));
    return column_letters(column) + std::to_string(row);
}

// ---------------------------------------------------------------------------

namespace detail {

// Keeps, next to the bytes, the zip properties that serialise puts back, so an entry that is
// passed through keeps its time stamp, its compression choice and its file attributes.
struct Entry {
    std::string name;
    std::string data;
    // Zero means that no time is known, and serialise then leaves the stamp to libzip.
    time_t mtime = 0;
    bool deflate = true;
    bool directory = false;
    bool has_attributes = false;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
};

// The package: every entry's bytes, and the parsed XML of the parts that may change.
struct Package {
    // Written back in this order, with added parts at the end. Entries are not removed, so the
    // positions stored in index stay valid.
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> index;
    // Owns the documents that the node handles in SharedStrings, Styles and SheetState point into,
    // so a document must not be replaced or dropped while those are in use.
    std::map<std::string, std::unique_ptr<pugi::xml_document>> parsed;
    // A part listed here is saved from its parsed tree instead of its original bytes. A change to
    // a tree without a matching touch would be lost on saving.
    std::map<std::string, bool> dirty;

    bool has(const std::string& part) const { return index.count(part) != 0; }

    // Parses a part on first use and hands out the same document afterwards, so edits made through
    // different callers end up in one tree.
    pugi::xml_document& xml(const std::string& part) {
        if (auto it = parsed.find(part); it != parsed.end()) return *it->second;
        auto found = index.find(part);
        if (found == index.end()) throw XlsxError("the workbook has no part " + part);
        const std::string& data = entries[found->second].data;
        // load_buffer parses a copy, so the document does not depend on the entry's bytes when
        // add_part makes the vector grow. Keeping the declaration node preserves details such as
        // standalone="yes" on saving.
        auto doc = std::make_unique<pugi::xml_document>();
        // Keep whitespace-only text: a shared string of one blank is content.
        pugi::xml_parse_result r = doc->load_buffer(data.data(), data.size(),
                                                    pugi::parse_default | pugi::parse_declaration |
                                                        pugi::parse_ws_pcdata);
        if (!r) throw XlsxError("cannot parse " + part + ": " + r.description());
        if (!root_element(*doc)) throw XlsxError("empty part " + part);
        return *parsed.emplace(part, std::move(doc)).first->second;
    }

    // May reallocate entries, so a reference to an Entry must not be held across this call.
    void add_part(const std::string& part, std::string data) {
        if (has(part)) throw XlsxError("part exists: " + part);
        Entry e;
        e.name = part;
        e.data = std::move(data);
        // Has to come before the push_back: the size at this point is the position that the new
        // entry will take.
        index.emplace(part, entries.size());
        entries.push_back(std::move(e));
    }

    void touch(const std::string& part) { dirty[part] = true; }

    struct Relationship {
        std::string id, type, target;
    };

    // Internal relationships of a part, targets resolved to part names.
    std::vector<Relationship> relationships(const std::string& part) {
        std::vector<Relationship> out;
        const std::string rels = rels_part_of(part);
        // A part without relationships is normal and gives an empty list; the caller decides
        // whether something it needs is missing.
        if (!has(rels)) return out;
        pugi::xml_node root = root_element(xml(rels));
        for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
            if (!is_element(r, "Relationship")) continue;
            // External targets are addresses outside the package and would resolve to part names
            // that do not exist.
            if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
            out.push_back({r.attribute("Id").value(), r.attribute("Type").value(),
                           resolve_part(part, r.attribute("Target").value())});
        }
        return out;
    }
};

// The shared string table, when the workbook has one.
struct SharedStrings {
    Package* package = nullptr;
    std::string part;
    // Stays null until load runs; find_parts and finish use that to tell whether the workbook has
    // a shared string table.
    pugi::xml_node sst;
    // Maps a text to its position in the table. Rich items are missing here although they take up
    // positions.
    std::unordered_map<std::string, unsigned> plain;
    // Number of items in the table, and therefore also the index of the next one to be appended.
    unsigned unique = 0;

    void load(Package& pkg, std::string part_name) {
        package = &pkg;
        part = std::move(part_name);
        sst = root_element(pkg.xml(part));
        for (pugi::xml_node si = sst.first_child(); si; si = si.next_sibling()) {
            if (!is_element(si, "si")) continue;
            std::string text;
            // If a text occurs twice, the first index is kept.
            if (plain_string_item(si, text)) plain.try_emplace(text, unique);
            // Rich items are counted too, because cells refer to strings by position: after a
            // plain "a" and a rich item, a plain "b" has index 2.
            ++unique;
        }
    }

    // Finds the text or appends it. New items go to the end, as inserting one earlier would shift
    // the indexes that existing cells use.
    unsigned index_of(std::string_view text) {
        std::string key(text);
        if (auto it = plain.find(key); it != plain.end()) return it->second;
        const std::string prefix = prefix_of(sst);
        pugi::xml_node si = sst.append_child((prefix + "si").c_str());
        set_text_element(si.append_child((prefix + "t").c_str()), text);
        plain.emplace(std::move(key), unique);
        package->touch(part);
        return unique++;
    }

    // The count attribute is the number of cells that refer to the table, not the number of
    // strings. It is optional, and a table without it is left that way.
    void count_reference() {
        if (pugi::xml_attribute count = sst.attribute("count")) count.set_value(count.as_ullong() + 1);
        package->touch(part);
    }

    // Brings uniqueCount in line with the items appended. It is added when just count was present,
    // and a table with neither attribute gets neither.
    void finish() {
        if (!sst) return;
        pugi::xml_attribute u = sst.attribute("uniqueCount");
        if (!u && sst.attribute("count")) u = sst.append_attribute("uniqueCount");
        if (u) u.set_value(unique);
    }
};

// The style sheet: cell formats derived from a base format, reused when equal.
struct Styles {
    Package* package = nullptr;
    std::string part;
    pugi::xml_node root;
    pugi::xml_node borders;
    pugi::xml_node cell_xfs;
    // The position in border_nodes is the borderId that formats use, and the position in xf_nodes
    // is the value of a cell's "s" attribute. Both must mirror the order of the elements in the
    // file.
    std::vector<pugi::xml_node> border_nodes;
    std::vector<pugi::xml_node> xf_nodes;
    std::unordered_map<std::string, unsigned> border_by_signature;
    std::unordered_map<std::string, unsigned> xf_by_signature;
    // Remembers the result for a base format plus the requested alignments and borders, so
    // formatting many like cells builds the signatures once.
    std::map<std::tuple<unsigned, int, int, unsigned>, unsigned> derived;
    // Set as the last step of load, so it stays false when load throws; Worksheet::set_format
    // tests it.
    bool loaded = false;

    void load(Package& pkg, std::string part_name) {
        package = &pkg;
        part = std::move(part_name);
        root = root_element(pkg.xml(part));
        if (local_name(root.name()) != "styleSheet") throw XlsxError(part + " is not a style sheet");
        const std::string prefix = prefix_of(root);

        // Formats refer to font 0 and fill 0; a style sheet without them would
        // make every new format point at nothing.
        pugi::xml_node fonts = ensure_child(root, "fonts", kStyleSheetOrder);
        if (!child_element(fonts, "font")) {
            pugi::xml_node f = fonts.append_child((prefix + "font").c_str());
            f.append_child((prefix + "sz").c_str()).append_attribute("val").set_value("11");
            f.append_child((prefix + "name").c_str()).append_attribute("val").set_value("Calibri");
            // An old count may not match the new content, so it is dropped and written afresh.
            fonts.remove_attribute("count");
            fonts.append_attribute("count").set_value(1);
            pkg.touch(part);
        }
        pugi::xml_node fills = ensure_child(root, "fills", kStyleSheetOrder);
        if (!child_element(fills, "fill")) {
            for (const char* pattern : {"none", "gray125"}) {
                pugi::xml_node fill = fills.append_child((prefix + "fill").c_str());
                fill.append_child((prefix + "patternFill").c_str()).append_attribute("patternType").set_value(pattern);
            }
            fills.remove_attribute("count");
            fills.append_attribute("count").set_value(2);
            pkg.touch(part);
        }
        borders = ensure_child(root, "borders", kStyleSheetOrder);
        for (pugi::xml_node b = borders.first_child(); b; b = b.next_sibling()) {
            if (!is_element(b, "border")) continue;
            // Equal borders share the lowest index in the lookup, but each one is still added to
            // border_nodes, or later ids would point at the wrong element.
            border_by_signature.try_emplace(BorderStyle::read(b).signature(),
                                            static_cast<unsigned>(border_nodes.size()));
            border_nodes.push_back(b);
        }
        // Guarantees that border 0 exists, since formats refer to it by default.
        if (border_nodes.empty()) add_border(BorderStyle{});
        cell_xfs = ensure_child(root, "cellXfs", kStyleSheetOrder);
        for (pugi::xml_node x = cell_xfs.first_child(); x; x = x.next_sibling()) {
            if (!is_element(x, "xf")) continue;
            xf_by_signature.try_emplace(XfSpec::read(x).signature(), static_cast<unsigned>(xf_nodes.size()));
            xf_nodes.push_back(x);
        }
        // Font 0, fill 0 and border 0 exist by now, so the ids of this plain format all resolve.
        // It becomes format 0, which a cell without an "s" attribute uses.
        if (xf_nodes.empty()) {
            XfSpec plain;
            for (const char* id : {"numFmtId", "fontId", "fillId", "borderId", "xfId"}) plain.attrs[id] = "0";
            add_xf(plain);
        }
        loaded = true;
    }

    // Appends without looking for an equal border; derive does that search first. With three
    // borders in the list, the new one gets index 3 and the count becomes 4.
    unsigned add_border(const BorderStyle& style) {
        pugi::xml_node b = borders.append_child((prefix_of(root) + "border").c_str());
        style.write(b, prefix_of(root));
        unsigned index = static_cast<unsigned>(border_nodes.size());
        border_nodes.push_back(b);
        border_by_signature.try_emplace(style.signature(), index);
        set_count(borders, border_nodes.size());
        package->touch(part);
        return index;
    }

    // Works like add_border; the index returned is what a cell stores in "s".
    unsigned add_xf(const XfSpec& style) {
        pugi::xml_node x = cell_xfs.append_child((prefix_of(root) + "xf").c_str());
        style.write(x, prefix_of(root));
        unsigned index = static_cast<unsigned>(xf_nodes.size());
        xf_nodes.push_back(x);
        xf_by_signature.try_emplace(style.signature(), index);
        set_count(cell_xfs, xf_nodes.size());
        package->touch(part);
        return index;
    }

    static void set_count(pugi::xml_node list, std::size_t n) {
        pugi::xml_attribute c = list.attribute("count");
        if (!c) c = list.append_attribute("count");
        c.set_value(static_cast<unsigned long long>(n));
    }

    // Builds the wanted format as a copy of the base record, so number format, font and fill carry
    // over. It settles the border first, because the format's signature contains the border id,
    // then reuses an equal format or appends a new one.
    unsigned derive(unsigned base, const CellFormat& format) {
        auto key = std::make_tuple(base, static_cast<int>(format.horizontal), static_cast<int>(format.vertical),
                                   format.thin_borders);
        if (auto it = derived.find(key); it != derived.end()) return it->second;
        // The base comes from a cell's "s" attribute and may name a format that the style sheet
        // does not have.
        if (base >= xf_nodes.size()) throw XlsxError("cell format " + std::to_string(base) + " does not exist");

        XfSpec xf = XfSpec::read(xf_nodes[base]);
        unsigned border_id = parse_unsigned(xf.attrs["borderId"], "border id");
        if (border_id >= border_nodes.size())
            throw XlsxError("border " + std::to_string(border_id) + " does not exist");
        BorderStyle border = BorderStyle::read(border_nodes[border_id]);
        // Pairs each flag with the side's position in kBorderSides.
        const std::array<std::pair<unsigned, std::size_t>, 4> sides = {
            {{border_left, 0}, {border_right, 1}, {border_top, 2}, {border_bottom, 3}}};
        // Requested sides become thin and keep their colour; the others stay as they are in the
        // base. A thick bottom line therefore survives a request for a left border.
        for (auto [bit, i] : sides)
            if (format.thin_borders & bit) border.sides[i].style = "thin";
        unsigned new_border;
        if (auto it = border_by_signature.find(border.signature()); it != border_by_signature.end())
            new_border = it->second;
        else
            new_border = add_border(border);

        xf.attrs["borderId"] = std::to_string(new_border);
        if (format.thin_borders != border_none) xf.attrs["applyBorder"] = "1";
        // The requested alignment replaces the base's in both directions, so a request for general
        // or bottom really resets it. Other settings, such as wrapped text, are kept.
        xf.alignment.erase("horizontal");
        xf.alignment.erase("vertical");
        if (const char* h = horizontal_text(format.horizontal)) xf.alignment["horizontal"] = h;
        if (const char* v = vertical_text(format.vertical)) xf.alignment["vertical"] = v;
        if (!xf.alignment.empty()) xf.attrs["applyAlignment"] = "1";

        unsigned index;
        if (auto it = xf_by_signature.find(xf.signature()); it != xf_by_signature.end())
            index = it->second;
        else
            index = add_xf(xf);
        derived.emplace(key, index);
        return index;
    }
};

// A row element with its cells indexed on demand, which avoids walking the cells of rows that are
// never written to.
struct RowSlot {
    pugi::xml_node node;
    bool cells_indexed = false;
    std::map<unsigned, pugi::xml_node> cells;
};

// Covers the columns min to max, both included.
struct ColumnStyle {
    unsigned min, max, style;
};

struct SheetState {
    Package* package = nullptr;
    SharedStrings* strings = nullptr;  // null: inline strings
    Styles* styles = nullptr;
    std::string name;
    std::string part;
    std::string prefix;
    pugi::xml_node worksheet;
    pugi::xml_node sheet_data;
    // Sorted by row number, so upper_bound finds the row that a new one has to precede.
    std::map<unsigned, RowSlot> rows;
    std::vector<ColumnStyle> column_styles;
    // Ranges merged before this export, which a new merge replaces where they overlap.
    std::vector<std::pair<CellRange, pugi::xml_node>> template_merges;
    // Null while the sheet has no mergeCells element; merge creates it when first needed.
    pugi::xml_node merge_cells;
    // The furthest row and column requested or merged since loading, used to extend the dimension
    // hint. Zero means that nothing was written.
    unsigned max_row = 0;
    unsigned max_column = 0;

    // Needs package and part to be set. Besides the rows, it records the column styles and the
    // merges already in the file, which cell and merge consult later.
    void load() {
        worksheet = root_element(package->xml(part));
        if (local_name(worksheet.name()) != "worksheet") throw XlsxError(part + " is not a worksheet");
        prefix = prefix_of(worksheet);
        sheet_data = ensure_child(worksheet, "sheetData", kWorksheetOrder);
        unsigned next = 1;
        for (pugi::xml_node r = sheet_data.first_child(); r; r = r.next_sibling()) {
            if (!is_element(r, "row")) continue;
            pugi::xml_attribute ra = r.attribute("r");
            // The row number is optional and then follows on from the previous row: after a row 3,
            // an unnumbered row is row 4.
            unsigned index = ra ? parse_unsigned(ra.value(), "row number") : next;
            if (index == 0 || index > kMaxRows) throw XlsxError("bad row number in " + part);
            rows[index].node = r;
            next = index + 1;
        }
        if (pugi::xml_node cols = child_element(worksheet, "cols")) {
            for (pugi::xml_node c = cols.first_child(); c; c = c.next_sibling()) {
                if (!is_element(c, "col") || !c.attribute("style")) continue;
                column_styles.push_back({c.attribute("min").as_uint(), c.attribute("max").as_uint(),
                                         c.attribute("style").as_uint()});
            }
        }
        if ((merge_cells = child_element(worksheet, "mergeCells"))) {
            for (pugi::xml_node m = merge_cells.first_child(); m; m = m.next_sibling())
                if (is_element(m, "mergeCell")) template_merges.emplace_back(parse_range(m.attribute("ref").value()), m);
        }
    }

    // Runs at most once for a row. Cells without a reference take the column after the previous
    // cell, as rows do in load.
    void index_cells(unsigned row, RowSlot& slot) {
        if (slot.cells_indexed) return;
        unsigned next = 1;
        for (pugi::xml_node c = slot.node.first_child(); c; c = c.next_sibling()) {
            if (!is_element(c, "c")) continue;
            pugi::xml_attribute ra = c.attribute("r");
            unsigned column = ra ? parse_cell_reference(ra.value()).column : next;
            slot.cells[column] = c;
            next = column + 1;
        }
        slot.cells_indexed = true;
    }

    // The style a new cell starts with: its row's when the row has one,
    // otherwise its column's.
    unsigned inherited_style(const RowSlot& slot, unsigned column) const {
        // A row's style applies to new cells only if customFormat says so; the "s" attribute alone
        // is not enough.
        if (slot.node.attribute("customFormat").as_bool() && slot.node.attribute("s"))
            return slot.node.attribute("s").as_uint();
        for (const auto& c : column_styles)
            if (column >= c.min && column <= c.max) return c.style;
        return 0;
    }

    // Finds the cell or creates it together with its row. Rows and cells are kept in ascending
    // order because spreadsheet programs expect that order in the file.
    pugi::xml_node cell(unsigned row, unsigned column) {
        const std::string ref = cell_reference(row, column);  // range check
        max_row = std::max(max_row, row);
        max_column = std::max(max_column, column);
        auto it = rows.find(row);
        if (it == rows.end()) {
            // With rows 2 and 7 present, a new row 5 finds row 7 here and is inserted before it;
            // past the last row it is appended.
            auto after = rows.upper_bound(row);
            const std::string name = prefix + "row";
            pugi::xml_node node = after == rows.end() ? sheet_data.append_child(name.c_str())
                                                      : sheet_data.insert_child_before(name.c_str(), after->second.node);
            node.append_attribute("r").set_value(row);
            // A new row has no cells, so it is marked as indexed from the start.
            it = rows.emplace(row, RowSlot{node, true, {}}).first;
        }
        RowSlot& slot = it->second;
        index_cells(row, slot);
        // Nothing has changed in this case, so the part is not touched; callers mark it after
        // their own edits.
        if (auto c = slot.cells.find(column); c != slot.cells.end()) return c->second;

        // The row's column span hint would no longer be right.
        slot.node.remove_attribute("spans");
        auto after = slot.cells.upper_bound(column);
        const std::string name = prefix + "c";
        pugi::xml_node c;
        // The new cell goes before the next one in column order. Failing that, it goes before an
        // extLst, which must stay last in the row.
        if (after != slot.cells.end()) {
            c = slot.node.insert_child_before(name.c_str(), after->second);
        } else if (pugi::xml_node ext = child_element(slot.node, "extLst")) {
            c = slot.node.insert_child_before(name.c_str(), ext);
        } else {
            c = slot.node.append_child(name.c_str());
        }
        c.append_attribute("r").set_value(ref.c_str());
        // Style 0 is the default, so the attribute is left out for it.
        if (unsigned style = inherited_style(slot, column)) c.append_attribute("s").set_value(style);
        slot.cells.emplace(column, c);
        package->touch(part);
        return c;
    }

    // Brings derived values up to date just before saving. Merges are counted from the tree, since
    // merge both adds and removes them.
    void finish() {
        if (merge_cells) {
            std::size_t n = 0;
            for (pugi::xml_node m = merge_cells.first_child(); m; m = m.next_sibling())
                if (is_element(m, "mergeCell")) ++n;
            pugi::xml_attribute count = merge_cells.attribute("count");
            if (!count) count = merge_cells.append_attribute("count");
            count.set_value(static_cast<unsigned long long>(n));
        }
        // Keep the used-range hint covering what was written.
        pugi::xml_node dimension = child_element(worksheet, "dimension");
        // The hint is optional, so a sheet without one does not get one, and it stays as it was
        // when nothing was written.
        if (dimension && max_row > 0) {
            CellRange used{1, 1, max_row, max_column};
            std::string_view ref = dimension.attribute("ref").value();
            if (!ref.empty()) {
                CellRange old = parse_range(ref);
                // Takes the union of the old range and what was written, counted from A1. With an
                // old "B2:D10" and writes reaching row 12 and column 3, the result is "A1:D12".
                used = {std::min(old.first_row, used.first_row), std::min(old.first_column, used.first_column),
                        std::max(old.last_row, used.last_row), std::max(old.last_column, used.last_column)};
            }
            std::string text = cell_reference(used.first_row, used.first_column) + ":" +
                               cell_reference(used.last_row, used.last_column);
            pugi::xml_attribute a = dimension.attribute("ref");
            if (!a) a = dimension.append_attribute("ref");
            a.set_value(text.c_str());
        }
    }
};

}  // namespace detail

// ---------------------------------------------------------------------------

const std::string& Worksheet::name() const { return _state->name; }

// Replaces the cell's content, formula included, with text and leaves its format alone. Where the
// text is stored depends on whether the workbook has a shared string table.
void Worksheet::set_text(unsigned row, unsigned column, std::string_view text) {
    detail::SheetState& s = *_state;
    pugi::xml_node c = s.cell(row, column);
    // Has to be read before the type attribute is removed below.
    bool was_shared = std::string_view(c.attribute("t").value()) == "s";
    for (const char* child : {"f", "v", "is"}) {
        while (pugi::xml_node n = child_element(c, child)) c.remove_child(n);
    }
    c.remove_attribute("t");
    pugi::xml_node ext = child_element(c, "extLst");
    // Puts the new content before an extLst, which must stay last in the cell.
    auto add_child = [&](const char* local) {
        std::string name = s.prefix + local;
        return ext ? c.insert_child_before(name.c_str(), ext) : c.append_child(name.c_str());
    };
    if (s.strings) {
        unsigned index = s.strings->index_of(text);
        c.append_attribute("t").set_value("s");
        add_child("v").text().set(index);
        // Swapping one shared string for another leaves the number of references unchanged, so
        // just a cell that was not shared before adds to it.
        if (!was_shared) s.strings->count_reference();
    } else {
        c.append_attribute("t").set_value("inlineStr");
        pugi::xml_node is = add_child("is");
        set_text_element(is.append_child((s.prefix + "t").c_str()), text);
    }
    s.package->touch(s.part);
}

// Starts from the cell's present style, or the inherited one if the cell is new. Repeated calls
// therefore add up for borders, so a left border followed by a right one gives both, while the
// alignment of the last call wins.
void Worksheet::set_format(unsigned row, unsigned column, const CellFormat& format) {
    detail::SheetState& s = *_state;
    if (!s.styles->loaded) throw XlsxError("the workbook has no style sheet");
    pugi::xml_node c = s.cell(row, column);
    unsigned base = c.attribute("s").as_uint(0);
    unsigned style = s.styles->derive(base, format);
    c.remove_attribute("s");
    // Format 0 is what a cell without the attribute has anyway.
    if (style != 0) {
        // Keep "s" right after "r", where spreadsheet programs write it.
        pugi::xml_attribute r = c.attribute("r");
        (r ? c.insert_attribute_after("s", r) : c.append_attribute("s")).set_value(style);
    }
    s.package->touch(s.part);
}

// Compares the new range with those loaded from the file. Ranges added here do not join that list,
// so callers must keep their own ranges apart.
void Worksheet::merge(unsigned first_row, unsigned first_column, unsigned last_row, unsigned last_column) {
    detail::SheetState& s = *_state;
    // Raising zeros to 1 in the message keeps cell_reference from throwing its own error before
    // this one is built.
    if (first_row > last_row || first_column > last_column)
        throw XlsxError("reversed merge range " + cell_reference(std::max(first_row, 1u), std::max(first_column, 1u)) +
                        ":" + cell_reference(std::max(last_row, 1u), std::max(last_column, 1u)));
    // Built before the early return, so coordinates out of range are reported even for a single
    // cell.
    const std::string ref = cell_reference(first_row, first_column) + ":" + cell_reference(last_row, last_column);
    // A single cell has nothing to be merged with.
    if (first_row == last_row && first_column == last_column) return;
    CellRange range{first_row, first_column, last_row, last_column};
    // Overlapping ranges make a sheet that spreadsheet programs refuse; the
    // newer range wins, as the newer text of a cell does.
    for (auto it = s.template_merges.begin(); it != s.template_merges.end();) {
        const CellRange& t = it->first;
        // The same range is already merged in the file, so the existing element stays and no
        // duplicate is added.
        if (t.first_row == range.first_row && t.first_column == range.first_column && t.last_row == range.last_row &&
            t.last_column == range.last_column)
            return;
        if (t.overlaps(range)) {
            s.merge_cells.remove_child(it->second);
            // erase returns the following element, so the loop must not advance the iterator in
            // this branch.
            it = s.template_merges.erase(it);
            s.package->touch(s.part);
        } else {
            ++it;
        }
    }
    if (!s.merge_cells) s.merge_cells = ensure_child(s.worksheet, "mergeCells", kWorksheetOrder);
    s.merge_cells.append_child((s.prefix + "mergeCell").c_str()).append_attribute("ref").set_value(ref.c_str());
    // A merge may reach past the last cell written, and the dimension hint should cover it.
    s.max_row = std::max(s.max_row, last_row);
    s.max_column = std::max(s.max_column, last_column);
    s.package->touch(s.part);
}

// ---------------------------------------------------------------------------

struct Workbook::Impl {
    // Declared first and therefore destroyed last, after the structs below that point into it.
    detail::Package package;
    detail::SharedStrings strings;
    detail::Styles styles;
    detail::SheetState sheet;
    // Points at sheet above. Impl stays at one heap address, so the handle remains valid when the
    // Workbook is moved.
    std::unique_ptr<Worksheet> sheet_handle;
    std::string workbook_part;

    // Copies every entry into memory, so neither the archive nor the input bytes are needed after
    // this returns.
    void read_entries(const std::string& bytes, const fs::path& path) {
        ZipErrorText error;
        // The 0 tells libzip not to free the buffer. It reads from the caller's bytes, which must
        // stay alive while the archive is open.
        zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error.error);
        if (!src) throw XlsxError("cannot read " + path.string() + ": " + error.text());
        ZipPtr zip(zip_open_from_source(src, ZIP_RDONLY, &error.error));
        if (!zip) {
            // A failed open does not take over the source, so it has to be freed here; after a
            // successful open the archive owns it.
            zip_source_free(src);
            throw XlsxError(path.string() + " is not a workbook: " + error.text());
        }
        zip_int64_t n = zip_get_num_entries(zip.get(), 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
                throw XlsxError(path.string() + ": " + zip_strerror(zip.get()));
            // Encrypted entries cannot be read without a password, so they are refused with a
            // clear message before a read is tried.
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
                throw XlsxError(path.string() + " is encrypted");
            detail::Entry e;
            e.name = st.name;
            e.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
            e.deflate = !((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE);
            e.directory = !e.name.empty() && e.name.back() == '/';
            e.has_attributes = zip_file_get_external_attributes(zip.get(), static_cast<zip_uint64_t>(i), 0, &e.opsys,
                                                                &e.attributes) == 0;
            if (!e.directory) {
                zip_file_t* f = zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0);
                if (!f) throw XlsxError(path.string() + ": " + e.name + ": " + zip_strerror(zip.get()));
                char buf[65536];
                zip_int64_t got;
                while ((got = zip_fread(f, buf, sizeof buf)) > 0) e.data.append(buf, static_cast<size_t>(got));
                // zip_fread gives 0 at the end and a negative value on error. The file is closed
                // before the throw so that it does not leak.
                bool failed = got < 0;
                zip_fclose(f);
                if (failed) throw XlsxError(path.string() + ": cannot read " + e.name);
            }
            package.index.emplace(e.name, package.entries.size());
            package.entries.push_back(std::move(e));
        }
    }

    // Follows the relationships instead of assuming fixed part names, because the format leaves
    // the names to the writing program.
    void find_parts() {
        for (const auto& rel : package.relationships(""))
            if (std::string_view(rel.type).ends_with(kRelTypeOfficeDocument)) workbook_part = rel.target;
        if (workbook_part.empty() || !package.has(workbook_part))
            throw XlsxError("the package has no workbook part");

        pugi::xml_node wb = root_element(package.xml(workbook_part));
        if (local_name(wb.name()) != "workbook") throw XlsxError(workbook_part + " is not a workbook");
        // The tab index counts from 0, and a workbook without a view entry opens on its first
        // sheet.
        unsigned active_tab = 0;
        if (pugi::xml_node views = child_element(wb, "bookViews"))
            if (pugi::xml_node view = child_element(views, "workbookView"))
                active_tab = view.attribute("activeTab").as_uint(0);

        std::vector<pugi::xml_node> sheets;
        for (pugi::xml_node s = child_element(child_element(wb, "sheets"), "sheet"); s; s = s.next_sibling())
            if (is_element(s, "sheet")) sheets.push_back(s);
        if (sheets.empty()) throw XlsxError("the workbook has no sheet");
        if (active_tab >= sheets.size())
            throw XlsxError("the active tab " + std::to_string(active_tab) + " names no sheet");
        pugi::xml_node active = sheets[active_tab];
        // The sheet's part is found through this relationship id. Matching the whole local name
        // "id" keeps the separate sheetId attribute from being picked up.
        const std::string rel_id = attribute_local(active, "id").value();

        std::string sheet_part, styles_part, strings_part;
        for (const auto& rel : package.relationships(workbook_part)) {
            if (rel.id == rel_id) sheet_part = rel.target;
            if (std::string_view(rel.type).ends_with(kRelTypeStyles)) styles_part = rel.target;
            if (std::string_view(rel.type).ends_with(kRelTypeSharedStrings)) strings_part = rel.target;
        }
        if (sheet_part.empty() || !package.has(sheet_part))
            throw XlsxError("the active sheet '" + std::string(active.attribute("name").value()) + "' has no part");

        // The table is optional: without it strings.sst stays null, and the sheet below falls back
        // to inline strings.
        if (!strings_part.empty() && package.has(strings_part)) strings.load(package, strings_part);
        if (styles_part.empty() || !package.has(styles_part)) styles_part = add_styles_part();
        styles.load(package, styles_part);

        sheet.package = &package;
        sheet.strings = strings.sst ? &strings : nullptr;
        sheet.styles = &styles;
        sheet.name = active.attribute("name").value();
        sheet.part = sheet_part;
        sheet.load();
    }

    // A workbook without a style sheet gets the smallest valid one, so cells
    // can carry borders.
    std::string add_styles_part() {
        std::string part = resolve_part(workbook_part, "styles.xml");
        // Tries styles2.xml, styles3.xml and so on when the name is taken, because add_part throws
        // on an existing name.
        for (int i = 2; package.has(part); ++i) part = resolve_part(workbook_part, "styles" + std::to_string(i) + ".xml");
        package.add_part(part, kMinimalStyles);
        package.touch(part);

        const std::string rels = rels_part_of(workbook_part);
        if (!package.has(rels)) {
            package.add_part(rels, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"" +
                                       std::string(kPackageRelNamespace) + "\"/>");
        }
        pugi::xml_node root = root_element(package.xml(rels));
        std::string id;
        // Relationship ids must be unique within their part, so the number goes up until no entry
        // uses the id.
        for (int i = 1;; ++i) {
            id = "rIdStyles" + std::to_string(i);
            bool used = false;
            for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling())
                if (std::string_view(r.attribute("Id").value()) == id) used = true;
            if (!used) break;
        }
        pugi::xml_node rel = root.append_child((prefix_of(root) + "Relationship").c_str());
        rel.append_attribute("Id").set_value(id.c_str());
        rel.append_attribute("Type").set_value((std::string(kRelNamespace) + "/styles").c_str());
        // The target is relative to the workbook's folder, so "xl/styles.xml" becomes
        // "styles.xml". Without a slash, rfind gives npos, and adding 1 wraps to 0, which keeps
        // the whole name.
        std::string target = part.substr(part.rfind('/') + 1);
        rel.append_attribute("Target").set_value(target.c_str());
        package.touch(rels);

        // Each part's type has to be declared here, or a spreadsheet program would not recognise
        // the new part as a style sheet. Part names in this list are absolute and start with a
        // slash.
        pugi::xml_node types = root_element(package.xml("[Content_Types].xml"));
        pugi::xml_node over = types.append_child((prefix_of(types) + "Override").c_str());
        over.append_attribute("PartName").set_value(("/" + part).c_str());
        over.append_attribute("ContentType").set_value(std::string(kStylesContentType).c_str());
        package.touch("[Content_Types].xml");
        return part;
    }

    std::string serialise() {
        // Both finish calls change the trees, so they must come before any part is written out.
        // They recompute their values, so saving twice is harmless.
        strings.finish();
        sheet.finish();
        // Every buffer handed to libzip has to live until the archive is closed.
        std::vector<std::string> rewritten;
        // libzip keeps pointers into these strings, and a growing vector would move them, so room
        // for every dirty part is reserved up front. The vector is declared before the archive so
        // that it is destroyed after it.
        rewritten.reserve(package.dirty.size());

        ZipErrorText error;
        ZipSourcePtr out(zip_source_buffer_create(nullptr, 0, 0, &error.error));
        if (!out) throw XlsxError("cannot build the workbook: " + error.text());
        // Closing the archive drops its own reference to the source. This extra one keeps the
        // finished bytes readable afterwards.
        zip_source_keep(out.get());
        ZipPtr zip(zip_open_from_source(out.get(), ZIP_TRUNCATE, &error.error));
        if (!zip) {
            zip_source_free(out.get());  // drops the reference zip_open_from_source did not take
            throw XlsxError("cannot build the workbook: " + error.text());
        }
        for (const detail::Entry& e : package.entries) {
            zip_int64_t idx;
            bool rewrite = false;
            if (e.directory) {
                idx = zip_dir_add(zip.get(), e.name.c_str(), ZIP_FL_ENC_UTF_8);
            } else {
                const std::string* data = &e.data;
                // A part that is marked but was never parsed has no tree to save, so its stored
                // bytes are used.
                if (package.dirty.count(e.name) && package.parsed.count(e.name)) {
                    rewrite = true;
                    // Raw output adds no indentation, which could otherwise end up as extra white
                    // space in the content.
                    StringWriter w;
                    package.parsed[e.name]->save(w, "", pugi::format_raw, pugi::encoding_utf8);
                    rewritten.push_back(std::move(w.out));
                    data = &rewritten.back();
                }
                zip_source_t* s = zip_source_buffer(zip.get(), data->data(), data->size(), 0);
                if (!s) throw XlsxError("cannot build the workbook: " + std::string(zip_strerror(zip.get())));
                // On success the archive owns the source; on failure it still belongs to this code
                // and is freed below.
                idx = zip_file_add(zip.get(), e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
                if (idx < 0) {
                    zip_source_free(s);
                } else {
                    // zlib's usual level 6: libzip's own default (9) takes several
                    // times as long on a filled sheet for a few per cent less.
                    zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(idx),
                                             e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, e.deflate ? 6 : 0);
                }
            }
            if (idx < 0) throw XlsxError("cannot add " + e.name + ": " + zip_strerror(zip.get()));
            const auto at = static_cast<zip_uint64_t>(idx);
            // Parts passed through keep their time stamps; rewritten ones get today's.
            if (!rewrite && e.mtime != 0) zip_file_set_mtime(zip.get(), at, e.mtime, 0);
            if (e.has_attributes) zip_file_set_external_attributes(zip.get(), at, 0, e.opsys, e.attributes);
        }
        // The data is compressed and written at this point, not in zip_file_add. If closing fails,
        // the archive stays open and ZipPtr discards it.
        if (zip_close(zip.get()) != 0) throw XlsxError("cannot build the workbook: " + std::string(zip_strerror(zip.get())));
        zip.release();  // closed

        if (zip_source_open(out.get()) != 0) throw XlsxError("cannot read the built workbook");
        std::string bytes;
        char buf[65536];
        zip_int64_t got;
        while ((got = zip_source_read(out.get(), buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(got));
        zip_source_close(out.get());
        // Tested after the source is closed, so the error path leaves nothing open.
        if (got < 0) throw XlsxError("cannot read the built workbook");
        return bytes;
    }
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
// The destructor and the move operations are defined here because unique_ptr needs the complete
// Impl to delete it.
Workbook::~Workbook() = default;

Workbook Workbook::open(const fs::path& path) { return from_bytes(read_whole_file(path), path); }

// The name appears in error messages only; nothing is read from that path. Entries must be read
// before find_parts, and the sheet handle is made last, once its state is filled.
Workbook Workbook::from_bytes(const std::string& bytes, const fs::path& name) {
    auto impl = std::make_unique<Impl>();
    impl->read_entries(bytes, name);
    impl->find_parts();
    impl->sheet_handle = std::unique_ptr<Worksheet>(new Worksheet(&impl->sheet));
    return Workbook(std::move(impl));
}

// The reference stays valid as long as the Impl lives, even if the Workbook is moved to another
// variable.
Worksheet& Workbook::active_sheet() { return *_impl->sheet_handle; }

// The whole archive is built in memory first, so if that fails the target file has not been
// touched.
void Workbook::save(const fs::path& path) { write_file_whole(path, _impl->serialise()); }

}  // namespace lumaro
