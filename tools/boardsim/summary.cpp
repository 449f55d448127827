/*
 * Lays out a list of regulators as a text table, with or without the opmode column. Heading and
 * rule come first, then the regulators depth first: a regulator's own row, its consumers one level
 * deeper, then its children by recursion. The calls append to one string, so call order is row
 * order.
 */
#include "summary.h"

#include <fmt/format.h>

namespace boardsim {

namespace {

// Every level indents by three blanks; the name column narrows by as much,
// and a longer name pushes the later columns to the right. The widths are
// the kernel's seq_printf formats.
void print(std::string& out, const Regulator& r, int level, SummaryFormat format) {
    const bool old = format == SummaryFormat::Old;
    int indent = level * 3 + 1;
    // Indent and width add up to 31 down to level 10 (level 2: 7 + 24), which keeps the columns
    // aligned; the clamp matters below that, since fmt throws on a negative width.
    int width = std::max(0, 30 - level * 3);
    out += fmt::format("{:{}}{:<{}} ", "", indent, r.name, width);
    out += fmt::format("{:3d} {:4d} {:6d} ", r.use, r.open, r.bypass);
    if (!old) out += fmt::format("{:>7} ", r.opmode);
    out += fmt::format("{:5d}mV {:5d}mA {:5d}mV {:5d}mV \n", r.voltage_mv, r.current_ma, r.min_mv, r.max_mv);

    int consumer_indent = (level + 1) * 3 + 1;
    int consumer_width = std::max(0, 30 - (level + 1) * 3);
    for (const Consumer& c : r.consumers) {
        out += fmt::format("{:{}}{:<{}} ", "", consumer_indent, c.name, consumer_width);
        // The wide first number skips columns a consumer lacks: 37 is 16 for the counts, 8 for
        // voltage, 8 for current and 5 for min, so min ends under the regulator's min.
        if (old)
            out += fmt::format("{:37d}mV {:5d}mV\n", c.min_mv, c.max_mv);
        else
            out += fmt::format("{:3d} {:33d}mA{}{:5d}mV {:5d}mV\n", c.use, c.current_ma,
                               c.load && c.use == 0 ? '*' : ' ', c.min_mv, c.max_mv);
    }
    for (const Regulator& child : r.children) print(out, child, level + 1, format);
}

}  // namespace

SummaryFormat summary_format(const Profile& profile) {
    return profile.summary_format == "old" ? SummaryFormat::Old : SummaryFormat::Current;
}

std::string regulator_summary(const std::vector<Regulator>& regulators, SummaryFormat format) {
    std::string out;
    if (format == SummaryFormat::Old) {
        out = " regulator                      use open bypass voltage current     min     max\n";
        out += std::string(79, '-') + "\n";
    } else {
        out = " regulator                      use open bypass  opmode voltage current     min     max\n";
        out += std::string(87, '-') + "\n";
    }
    for (const Regulator& r : regulators) print(out, r, 0, format);
    return out;
}

}  // namespace boardsim
