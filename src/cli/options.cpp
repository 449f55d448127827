/*
 * Turns the argument list into Options and builds the help texts, both from one table of commands.
 * parse_options walks the arguments once, finds each option in a second table and hands it to
 * take, which converts and stores its value; check then holds the finished result against the
 * command's table entry. That check waits for the whole line because options may stand before the
 * command they belong to. Whatever is wrong with the line is thrown as UsageError.
 */
#include "cli/options.h"

#include <charconv>

#include <fmt/format.h>

#include "cli/failure.h"
#include "cli/gpio_keys.h"
#include "model/ascii.h"
#include "model/paths.h"

namespace lumaro::cli {

namespace {

constexpr std::string_view kProgram = "lumaro-cli";

constexpr std::string_view kGlobalOptions =
    "Options (anywhere on the line):\n"
    "  --program-dir DIR      the program directory (default: the one lumaro-cli is in)\n"
    "  --device adb|openocd   how to reach the board (default: the settings' DEVICE)\n"
    "  --serial SERIAL        the ADB board to use when several are attached\n"
    "  --json                 print one JSON document instead of text\n"
    "  -h, --help             this help, or the command's with a command\n";

// command_help appends this for entries whose writes flag is set, the same flag by which check
// admits --force and --no-journal, so help and parser agree on who takes them.
constexpr std::string_view kWriteOptions =
    "A write is refused (exit status 1, the reason on standard error) when the board is\n"
    "another chip's, when a voltage select contradicts the supply of a domain it sets,\n"
    "when a pin a kernel driver has claimed would change function, or when the write\n"
    "journal cannot be written; and as well when any of these cannot be told (no\n"
    "answer, no device tree, an unreadable claims file). Over OpenOCD there is no\n"
    "regulator summary, so a voltage select there always needs --force:\n"
    "  --force        write all the same when the board, its supply or the kernel's\n"
    "                 claims speak against it; each doubt is still printed on\n"
    "                 standard error, after \"Warning: \"\n"
    "  --no-journal   write all the same when the journal cannot be written (a\n"
    "                 warning line on standard error says the writes go unjournalled)\n"
    "Every write is journalled in Log/writes_DATE.txt (time, board, chip, what it\n"
    "set, the value read back, and the line that repeats it); the journal is made\n"
    "ready before anything is sent to the board.\n";

}  // namespace

// Lookup, checks and help all read this table. The initialisers are positional, and the two
// neighbouring bools (takes_set, then writes) can be swapped without a compile error. For write,
// "2, 2, optional, false, true" means exactly two operands, --chip allowed, no --set, and --force
// and --no-journal accepted. A details text ends without a newline because command_help adds the
// blank line after it.
const std::vector<CommandInfo>& commands() {
    // Built on the first call and not changed afterwards, so the pointers find_command hands out
    // stay valid while the program runs. The string_view members point at string literals; text
    // built at run time would need storage that lives as long.
    static const std::vector<CommandInfo> list{
        {"chips", "", 0, 0, ChipRule::none, false, false, "chip names, in load order",
         "The chips of the program directory's data/ folder, in the order they are loaded."},
        {"pins", "[TEXT]", 0, 1, ChipRule::required, false, false, "find pins by ball, GPIO name or function",
         "Lists the pins of the chip whose ball (A12), GPIO name (gpio1b2 or gpio1_b2) or any\n"
         "function they can carry (UART2_TX_M0) matches TEXT, a regular expression searched\n"
         "anywhere in each name without regard to case; without TEXT, every pin. Each row\n"
         "gives the ball, the GPIO name, what matched and every function with the mux value\n"
         "that selects it (1:UART2_TX_M0), balls in their natural order. Needs no board.\n"
         "No pin matching is a failure (exit status 1); TEXT that is not a valid regular\n"
         "expression is a usage error (exit status 2).\n"
         "  --chip C   the chip (required)"},
        {"devices", "", 0, 0, ChipRule::none, false, false, "attached boards: serial and state (ADB)",
         "Every board adb lists, with its state (device, unauthorized, offline, ...)."},
        {"read", "ADDR", 1, 1, ChipRule::optional, false, false, "one 32-bit register",
         "Reads one 32-bit register and prints it as 0x and eight hexadecimal digits.\n"
         "ADDR is hexadecimal with 0x, or decimal.\n"
         "  --chip C   the chip (names the debugger target for --device openocd)"},
        {"write", "ADDR VALUE", 2, 2, ChipRule::optional, false, true, "one 32-bit register write",
         "Writes one 32-bit word; prints nothing. ADDR and VALUE are hexadecimal with 0x, or\n"
         "decimal. An IOMUX register takes the write-enable mask in its upper half.\n"
         "  --chip C   the chip (names the debugger target for --device openocd)\n"
         "With --chip over ADB the word is read as the chip's IOMUX fields: a write that\n"
         "changes the function of a pin a kernel driver has claimed (the board's debugfs\n"
         "pinctrl/*/pinmux-pins) is refused, naming the pin and the driver, unless --force."},
        {"read-iomux", "", 0, 0, ChipRule::required, false, false, "every IOMUX register, then each pin's function",
         "Reads every IOMUX register of the chip in document order, printing the Output\n"
         "page's lines, then each pin with the function its mux field selects, and the\n"
         "kernel driver that claimed it when the board lists its pin claims in debugfs.\n"
         "  --chip C   the chip (required)"},
        {"check-iomux", "", 0, 0, ChipRule::required, false, false, "the mode select of every routed peripheral",
         "Reads the IOMUX registers, takes the peripherals they route, and prints the\n"
         "mode-select report of each, as Check Device IOmux does. Exit status 3 when a\n"
         "peripheral's mode select names a mode other than the one routed.\n"
         "  --chip C   the chip (required)"},
        {"gpio", "NAME|--all", 1, 1, ChipRule::required, true, true, "one GPIO's or every GPIO's settings; --set writes them",
         "Without --set: reads every setting of the GPIO (as gpio0a1 or gpio0_a1), printing\n"
         "the Output page's lines and then the settings.\n"
         "With --set: writes each setting given, as the property dialog does.\n"
         "  --chip C           the chip (required)\n"
         "  --set KEY=VALUE    KEY is pull, ds, schmitt, dir, level or vsel; VALUE one of\n"
         "                     the names the chip offers (vsel: 1.8V or 3.3V); repeatable\n"
         "  --all              instead of NAME: reads every GPIO of the chip and prints one\n"
         "                     row each (GPIO, ball, the function its IOMUX field selects,\n"
         "                     pull, drive, Schmitt, direction, level, Vsel, input); a GPIO\n"
         "                     whose reads failed has empty cells and the run exits 1\n"
         "                     naming the first failure. No --set."},
        {"power-tree", "", 0, 0, ChipRule::optional, false, false, "the regulator tree and the IO domain supplies",
         "The board's regulator summary as a tree, then the regulator and voltage that\n"
         "feed each IO power domain. ADB only.\n"
         "  --chip C   also reads the voltage each IO domain of the chip is set to and\n"
         "             checks it against its supply (within 10%); a mismatch is a red line\n"
         "             and exit status 3"},
        {"snapshot", "save|diff FILE", 2, 2, ChipRule::required, false, false,
         "save the board's IOMUX and pad state, or list what changed since",
         "save: reads every IOMUX register and every GPIO's pad settings (pull, ds, schmitt,\n"
         "dir, level, vsel) and writes them with each pin's function to FILE (JSON,\n"
         "written whole; nothing is written when a read fails).\n"
         "diff: reads the board again and prints each pin whose function and each pad\n"
         "setting that differs from FILE, as \"A12: UART2_TX_M0 \u2192 gpio1_b2\",\n"
         "\"gpio0a1 pull: pull_down \u2192 pull_up\", then each register that differs where\n"
         "no pin line explains it (--json lists every register); exit status 3 when\n"
         "anything differs, 0 and nothing printed when nothing does.\n"
         "A snapshot saved before pad settings were kept compares the IOMUX only.\n"
         "  --chip C   the chip (required; a snapshot of another chip is refused)"},
        {"export-gpio", "OUT.xlsx", 1, 1, ChipRule::required, false, false, "the GPIO settings workbook",
         "Writes the chip's GPIO settings workbook (from the program directory's\n"
         "template.xlsx) to OUT.xlsx. Needs no board.\n"
         "  --chip C   the chip (required)"},
        {"export-dts", "OUT.dtsi", 1, 1, ChipRule::required, false, false,
         "the board's pin state as a device-tree fragment",
         "Reads every IOMUX register and every GPIO's pad settings and writes OUT.dtsi\n"
         "(whole or not at all): a &pinctrl overlay with one group per routed peripheral\n"
         "(pins, function, bias, Schmitt trigger, drive strength) and a gpio-state group\n"
         "for the GPIOs driving an output (output-high or output-low). A setting that\n"
         "could not be read, or matches no generic property, is said in a comment; a\n"
         "board that stops answering is a failure and nothing is written. Include the\n"
         "file after a root that holds the node labelled \"pinctrl\".\n"
         "  --chip C   the chip (required)"},
    };
    return list;
}

// Exact, case-sensitive match. Gives null for an unknown name and for the empty one, which run
// relies on to print the program's help instead of a command's.
const CommandInfo* find_command(std::string_view name) {
    for (const CommandInfo& c : commands())
        if (c.name == name) return &c;
    return nullptr;
}

std::string program_help() {
    std::string text = fmt::format("Usage: {} [OPTIONS] COMMAND [ARGS]\n\n"
                                   "Every board command of Lumaro, without the window.\n\nCommands:\n",
                                   kProgram);
    for (const CommandInfo& c : commands()) {
        std::string head = std::string(c.name);
        if (!c.operands.empty()) head += " " + std::string(c.operands);
        // Pads the head to 22 columns so that the summaries line up: "write ADDR VALUE" has 16
        // characters and gets six blanks more. A longer head is not cut; the 23 characters of
        // "snapshot save|diff FILE" push their summary one column to the right.
        text += fmt::format("  {:<22} {}\n", head, c.summary);
    }
    text += "\n" + std::string(kGlobalOptions);
    text += "The writing commands (write, gpio --set) also take --force and --no-journal;\n"
            "their help says when a write is refused.\n";
    text += fmt::format("\nExit status: 0 done, 1 failed (the reason on standard error), 2 usage error,\n"
                        "3 done and differences found (snapshot diff, check-iomux, power-tree).\n"
                        "'{} COMMAND --help' describes a command.\n",
                        kProgram);
    return text;
}

std::string command_help(const CommandInfo& c) {
    // Only a required chip enters the usage line; an optional one is left to the details. Each
    // piece brings its own leading blank, so an absent one leaves no gap: "gpio --chip C
    // NAME|--all [--set KEY=VALUE ...]".
    std::string chip = c.chip == ChipRule::required ? " --chip C" : "";
    std::string set = c.takes_set ? " [--set KEY=VALUE ...]" : "";
    std::string operands = c.operands.empty() ? "" : " " + std::string(c.operands);
    return fmt::format("Usage: {} [OPTIONS] {}{}{}{}\n\n{}\n\n{}{}", kProgram, c.name, chip, operands, set, c.details,
                       c.writes ? std::string(kWriteOptions) + "\n" : std::string(), kGlobalOptions);
}

namespace {

// Options that take a value, and the flags.
enum class Name { program_dir, device, serial, ocd_port, chip, set, json, force, no_journal, help, all };

struct Known {
    std::string_view text;
    Name name;
    bool has_value;
};

// Compared by whole spelling, so an abbreviation such as --js is an unknown option. A new option
// needs an entry here, a case in take, a line in a help text and, if only some commands accept it,
// a test in check.
constexpr Known kKnown[] = {
    {"--program-dir", Name::program_dir, true}, {"--device", Name::device, true}, {"--serial", Name::serial, true},
    {"--ocd-port", Name::ocd_port, true},       {"--chip", Name::chip, true},     {"--set", Name::set, true},
    {"--json", Name::json, false},              {"--help", Name::help, false},    {"-h", Name::help, false},
    {"--force", Name::force, false},            {"--no-journal", Name::no_journal, false},
    {"--all", Name::all, false},
};

// from_chars stops at the first character that is no digit, so the end pointer is compared too:
// "80x" yields 80 but ends early and is refused. An empty text, a sign or a number too large for
// unsigned comes back as an error. The upper limit keeps the cast below from losing bits.
uint16_t port_number(const std::string& text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        throw UsageError("--ocd-port needs a port number, not '" + text + "'");
    return static_cast<uint16_t>(value);
}

// Stores one option; value is empty for the flags. It judges only what the option shows by itself
// and leaves conflicts with the command or other options to check. Repeating a single-valued
// option such as --chip replaces the earlier value, while --set collects pairs.
void take(Options& o, Name name, const std::string& value) {
    switch (name) {
    case Name::program_dir: o.program_dir = path_from_utf8(value); break;
    case Name::device: {
        const std::string lower = ascii_lower(value);
        if (lower == "adb")
            o.device = DEVICE_ADB;
        else if (lower == "openocd")
            o.device = DEVICE_OPENOCD;
        else
            throw UsageError("--device is adb or openocd, not '" + value + "'");
        break;
    }
    case Name::serial: o.serial = value; break;
    case Name::ocd_port: o.ocd_port = port_number(value); break;
    case Name::chip: o.chip = value; break;
    case Name::set: {
        // Splits at the first '=', so the value may itself contain one. Neither side may be empty:
        // "=x" (eq is 0) and "pull=" (eq is 4, size is 5) are refused.
        const auto eq = value.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
            throw UsageError("--set takes KEY=VALUE, not '" + value + "'");
        // Storing the key in lower case lets the duplicate test below catch "PULL=..." after
        // "pull=...", so each key occurs once in sets. The value keeps its case and is not checked
        // here, since the names allowed depend on the chip.
        const std::string key = ascii_lower(value.substr(0, eq));
        if (!gpio_property_of_key(key))
            throw UsageError("--set key is pull, ds, schmitt, dir, level or vsel, not '" + value.substr(0, eq) + "'");
        for (const auto& [k, v] : o.sets)
            if (k == key) throw UsageError("--set " + key + " given twice");
        o.sets.emplace_back(key, value.substr(eq + 1));
        break;
    }
    case Name::json: o.json = true; break;
    case Name::force: o.force = true; break;
    case Name::no_journal: o.no_journal = true; break;
    case Name::help: o.help = true; break;
    case Name::all: o.all = true; break;
    }
}

void check(const Options& o) {
    if (o.command.empty()) throw UsageError("no command given");
    const CommandInfo* c = find_command(o.command);
    if (!c) throw UsageError("unknown command '" + o.command + "'");
    // Placed after the name test and before the others: "gpio --help" must pass without NAME or
    // --chip, while a misspelt command with --help is still reported.
    if (o.help) return;
    // The general tests further down would let these combinations through, because gpio by itself
    // allows one operand, --set and --force; "gpio --all gpio0a1" has to be caught here.
    if (o.all) {
        // Every GPIO, read: no NAME to pick one, nothing to write.
        if (c->name != "gpio") throw UsageError(std::string(c->name) + " takes no --all");
        if (!o.operands.empty()) throw UsageError("gpio --all takes no NAME, not '" + o.operands[0] + "'");
        if (!o.sets.empty()) throw UsageError("gpio --all only reads: it takes no --set");
        if (o.force || o.no_journal) throw UsageError("gpio --all writes nothing: it takes no --force or --no-journal");
    }
    if (o.operands.size() < (o.all ? 0 : c->min_operands))
        throw UsageError(fmt::format("{} needs {}", c->name, c->operands));
    // The operand at index max_operands is the first surplus one, and it exists because the size
    // is larger. For "read 0x10 0x20" the maximum is 1, so the message names '0x20'.
    if (o.operands.size() > c->max_operands)
        throw UsageError(fmt::format("{} takes {}, not '{}'", c->name,
                                     c->max_operands == 0 ? "no operands" : std::string(c->operands),
                                     o.operands[c->max_operands]));
    // ChipRule::optional meets neither of these two tests, so such a command runs with or without
    // a chip. An empty "--chip=" counts as not given.
    if (c->chip == ChipRule::required && o.chip.empty()) throw UsageError(std::string(c->name) + " needs --chip C");
    if (c->chip == ChipRule::none && !o.chip.empty()) throw UsageError(std::string(c->name) + " takes no --chip");
    if (!c->takes_set && !o.sets.empty()) throw UsageError(std::string(c->name) + " takes no --set");
    if (!c->writes && o.force) throw UsageError(std::string(c->name) + " writes nothing: it takes no --force");
    if (!c->writes && o.no_journal) throw UsageError(std::string(c->name) + " writes nothing: it takes no --no-journal");
    // Only a device named on the line is compared. Without --device the optional is empty and the
    // comparison false, since the settings' choice is not known here.
    if (!o.serial.empty() && o.device == DEVICE_OPENOCD) throw UsageError("--serial is for ADB boards");
}

}  // namespace

Options parse_options(const std::vector<std::string>& args) {
    Options o;
    // Once "--" sets this it stays set, and even "--json" is then the command or an operand.
    // wants_json in run.cpp also stops at "--"; change both together.
    bool operands_only = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" are too short to be options and count as plain words.
        // Anything longer that starts with '-' is taken for an option, so an operand like "-5" has
        // to follow "--".
        if (operands_only || arg.size() < 2 || arg[0] != '-') {
            if (o.command.empty())
                o.command = arg;
            else
                o.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            operands_only = true;
            continue;
        }
        // Only the first '=' of a long option separates: "--set=pull=pull_up" gives the text
        // "--set" and, from eq + 1, the value "pull=pull_up". Below, a text shorter than arg is
        // the sign that a value was attached, even an empty one, so "--json=" is refused.
        const auto eq = arg.find('=');
        const std::string_view text = arg.starts_with("--") && eq != std::string::npos
                                          ? std::string_view(arg).substr(0, eq)
                                          : std::string_view(arg);
        const Known* known = nullptr;
        for (const Known& k : kKnown)
            if (k.text == text) known = &k;
        if (!known) throw UsageError("unknown option '" + std::string(text) + "'");
        if (!known->has_value) {
            if (text.size() != arg.size()) throw UsageError(std::string(text) + " takes no value");
            take(o, known->name, {});
        } else if (text.size() != arg.size()) {
            take(o, known->name, arg.substr(eq + 1));
        } else {
            if (i + 1 >= args.size()) throw UsageError(std::string(text) + " needs a value");
            // The next argument is the value whatever it looks like, even with a leading '-'; the
            // increment keeps the loop from reading it a second time.
            take(o, known->name, args[++i]);
        }
    }
    // Help without a command has to leave before check, which would throw "no command given".
    if (o.help && o.command.empty()) return o;
    check(o);
    return o;
}

}  // namespace lumaro::cli
