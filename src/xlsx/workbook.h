#pragma once
// Filling a copy of an .xlsx template: the workbook is read whole into memory,
// cells of its active sheet are edited in place, and saving writes a new file
// beside the target that is renamed over it only once it is complete. Every
// other part of the template (sheets, widths, fonts, the heading row) passes
// through unchanged.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumaro {

// Any failure to read, understand, edit or write a workbook; the text says what.
class XlsxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class HorizontalAlign { general, left, center, right };
enum class VerticalAlign { bottom, center, top };

// Sides of a cell's border, combined as a bit set.
enum BorderSide : unsigned {
    border_none = 0,
    border_left = 1,
    border_right = 2,
    border_top = 4,
    border_bottom = 8,
};

// How a cell looks beyond its font and fill: alignment and which sides carry a
// thin border. Sides not named keep what the cell's style had.
struct CellFormat {
    HorizontalAlign horizontal = HorizontalAlign::general;
    VerticalAlign vertical = VerticalAlign::bottom;
    unsigned thin_borders = border_none;
};

// "A".."Z", "AA", ... for a column number counted from 1.
std::string column_letters(unsigned column);

// "B7" for row 7, column 2 (both from 1).
std::string cell_reference(unsigned row, unsigned column);

class Workbook;
namespace detail {
struct SheetState;
}

// One sheet of an open workbook. Rows and columns count from 1.
class Worksheet {
public:
    const std::string& name() const;

    // Replaces the cell's value (and any formula) with the text; the cell keeps
    // its style.
    void set_text(unsigned row, unsigned column, std::string_view text);

    // Gives the cell a style that is its current one plus the alignment and
    // borders of the format, adding that style to the workbook only when no
    // equal one exists yet.
    void set_format(unsigned row, unsigned column, const CellFormat& format);

    // Merges the rectangle. A single cell is already its own range, so merging
    // it records nothing (some spreadsheet programs reject one-cell ranges).
    // A range the workbook already had that overlaps this one is dropped.
    // Throws when the range is reversed.
    void merge(unsigned first_row, unsigned first_column, unsigned last_row, unsigned last_column);

private:
    friend class Workbook;
    explicit Worksheet(detail::SheetState* state) : _state(state) {}
    detail::SheetState* _state;
};

class Workbook {
public:
    // Reads the whole file. Throws XlsxError when it cannot be read or is not
    // a workbook this class understands.
    static Workbook open(const std::filesystem::path& path);
    // The same from the file's bytes; name stands for the file in messages.
    static Workbook from_bytes(const std::string& bytes, const std::filesystem::path& name);

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    // The sheet that was active when the workbook was saved: the workbook
    // view's active tab, counted in sheet order (the first sheet without one).
    Worksheet& active_sheet();

    // Writes the workbook to a temporary file in the target's folder and
    // renames it over the target. On failure the target is untouched and the
    // temporary file is gone. Throws XlsxError.
    void save(const std::filesystem::path& path);

private:
    struct Impl;
    explicit Workbook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};

}  // namespace lumaro
