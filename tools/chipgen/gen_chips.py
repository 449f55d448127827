#!/usr/bin/env python3
"""Writes the sample chip descriptions and the simulated boards that go with them.

Every chip here is invented: names, addresses, register layouts and pin-outs
follow the conventions the program relies on (IOMUX fields of 4 bits with a
16-bit write-enable mask, setting values that carry their own enable bits,
GPIO member names as field-name prefixes) but copy no real part.

The output is deterministic: the same script always writes the same bytes,
so the packed data files only change when this file does.

    gen_chips.py --out DIR --boards DIR
"""

import argparse
import json
import os
import sys

GROUPS = "abcd"


class Rng:
    """xorshift64*: our own generator, so that the output never depends on
    the Python version's random module."""

    def __init__(self, seed):
        self.s = (seed * 0x9E3779B97F4A7C15 + 1) & 0xFFFFFFFFFFFFFFFF

    def next(self):
        x = self.s
        x ^= (x >> 12)
        x ^= (x << 25) & 0xFFFFFFFFFFFFFFFF
        x ^= (x >> 27)
        self.s = x
        return (x * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF

    def below(self, n):
        return (self.next() >> 11) % n

    def shuffled(self, items):
        items = list(items)
        for i in range(len(items) - 1, 0, -1):
            j = self.below(i + 1)
            items[i], items[j] = items[j], items[i]
        return items


def mask(offset, width):
    return ((1 << width) - 1) << (16 + offset)


def word(offset, width, value):
    """A register word that writes value into one field and leaves the rest."""
    return mask(offset, width) | (value << offset)


# Peripheral kinds: the signal tags with their direction. Tags marked with a
# trailing "?" exist only in the first pin group (mode M0).
KINDS = {
    "UART": ["TX:O", "RX:I"],
    "UARTF": ["TX:O", "RX:I", "CTSN:I?", "RTSN:O?"],
    "I2C": ["SCL:I/O", "SDA:I/O"],
    "I3C": ["SCL:I/O", "SDA:I/O", "PUR:O?"],
    "SPI": ["CLK:I/O", "MOSI:I/O", "MISO:I/O", "CSN0:I/O", "CSN1:I/O?"],
    "PWM": ["OUT:O"],
    "PWMIR": ["OUT:O", "CAP:I?"],
    "CAN": ["TX:O", "RX:I"],
    "SPDIF": ["TX:O"],
    "SPDIFRX": ["RX:I"],
    "IR": ["RX:I"],
    "I2S": ["MCLK:I/O", "SCLK_TX:I/O", "LRCK_TX:I/O", "SDO0:O", "SCLK_RX:I/O?",
            "LRCK_RX:I/O?", "SDI0:I", "SDO1:O?", "SDI1:I?"],
    "SAI": ["MCLK:I/O", "SCLK:I/O", "LRCK:I/O", "SDO:O", "SDI:I"],
    "PDM": ["CLK0:O", "CLK1:O?", "SDI0:I", "SDI1:I", "SDI2:I?", "SDI3:I?"],
    "SDMMC": ["CLK:O", "CMD:I/O", "D0:I/O", "D1:I/O", "D2:I/O", "D3:I/O", "DETN:I?"],
    "SDIO": ["CLK:O", "CMD:I/O", "D0:I/O", "D1:I/O", "D2:I/O", "D3:I/O"],
    "EMMC": ["CLK:O", "CMD:I/O", "D0:I/O", "D1:I/O", "D2:I/O", "D3:I/O", "D4:I/O",
             "D5:I/O", "D6:I/O", "D7:I/O", "STRB:I", "RSTN:O"],
    "FSPI": ["CLK:O", "CSN0:O", "D0:I/O", "D1:I/O", "D2:I/O", "D3:I/O", "CSN1:O?"],
    "NAND": ["ALE:O", "CLE:O", "WRN:O", "RDN:O", "CSN0:O", "RDY:I", "D0:I/O", "D1:I/O",
             "D2:I/O", "D3:I/O", "D4:I/O", "D5:I/O", "D6:I/O", "D7:I/O"],
    "GMAC": ["MDC:O", "MDIO:I/O", "TXD0:O", "TXD1:O", "TXD2:O", "TXD3:O", "TXEN:O",
             "TXCLK:O", "RXD0:I", "RXD1:I", "RXD2:I", "RXD3:I", "RXDV:I", "RXCLK:I",
             "PTP_PPS:O?"],
    "CIF": ["CLKIN:I", "CLKOUT:O", "HREF:I", "VSYNC:I", "D0:I", "D1:I", "D2:I", "D3:I",
            "D4:I", "D5:I", "D6:I", "D7:I", "D8:I", "D9:I", "D10:I", "D11:I"],
    "VOP": ["DCLK:O", "DEN:O", "HSYNC:O", "VSYNC:O"] + ["D%d:O" % i for i in range(24)],
    "EBC": ["SDCLK:O", "SDLE:O", "SDOE:O", "GDCLK:O", "GDOE:O", "GDSP:O"]
           + ["SDDO%d:O" % i for i in range(8)],
    "HDMITX": ["CEC:I/O", "SCL:I/O", "SDA:I/O", "HPD:I"],
    "HDMIRX": ["CEC:I/O", "SCL:I/O", "SDA:I/O", "HPDOUT:O", "DET:I"],
    "DP": ["HPD:I", "AUXP:I/O?"],
    "DSI": ["TE:I"],
    "PCIE": ["CLKREQN:I/O", "PERSTN:O", "WAKEN:I"],
    "SATA": ["CPDET:I", "MPSWITCH:I", "CPPOD:O"],
    "USB": ["VBUSDET:I", "PWREN:O?"],
    "JTAG": ["TCK:I", "TMS:I/O"],
    "TSADC": ["SHUT:O"],
    "PMIC": ["INT:I", "SLEEP:O"],
    "CLKOUT": ["OUT:O"],
    "SIM": ["CLK:O", "RST:O", "DAT:I/O", "DET:I?"],
    "AUDPWM": ["LOUT:O", "ROUT:O"],
    "DSMC": ["CLK:O", "CSN0:O", "RDYN:I", "DQS:I/O"] + ["D%d:I/O" % i for i in range(8)],
    "FLEXBUS": ["CLK:O", "CSN:O"] + ["D%d:I/O" % i for i in range(8)],
    "WDT": ["RSTN:O"],
    "RTC": ["CLKO:O"],
    "KEYPAD": ["COL0:O", "COL1:O", "ROW0:I", "ROW1:I"],
    "PMUDBG": ["STATE0:O", "STATE1:O"],
}

# The analog inputs: signals without a mux field, on pins of their own.
ANALOG_KINDS = {"SARADC"}


class Profile:
    def __init__(self, **kw):
        self.__dict__.update(kw)


class Chip:
    """One chip description and the simulated board that goes with it."""

    def __init__(self, p):
        self.p = p
        self.rng = Rng(p.seed)
        self.gpios = []          # (bank, group letter, pin digit)
        for bank, counts in p.banks:
            for gi, count in enumerate(counts):
                for pin in range(count):
                    self.gpios.append((bank, GROUPS[gi], pin))
        self.index = {g: i for i, g in enumerate(self.gpios)}
        self.slots = [{0: self.func(g)} for g in self.gpios]   # mux value -> signal
        self.entries = {}        # signal -> (gpio, mux value)
        self.ips = []            # (name, kind, modes, [(mode or None, tag, io, gpio or pin)])
        self.board_regs = {}
        self.mask_regs = set()
        self.read_only = set()

    # ----- names and numbers ------------------------------------------------
    @staticmethod
    def member(g):
        return "gpio%d%s%d" % g

    @staticmethod
    def func(g):
        return "gpio%d_%s%d" % g

    def hx(self, v):
        if self.p.hex_style == "upper":
            return "0x%08X" % v
        if self.p.hex_style == "short":
            return "0x%x" % v
        return "0x%08x" % v

    def bank_offset(self, g):
        """Position of the GPIO inside its bank, 0 to 31."""
        return GROUPS.index(g[1]) * 8 + g[2]

    def set_reg(self, addr, value, masked=True):
        self.board_regs[addr] = self.board_regs.get(addr, 0) | value
        if masked:
            self.mask_regs.add(addr)

    # ----- pin groups of the peripherals ------------------------------------
    def allocate(self):
        p = self.p
        plan = [(order, name, kind, nmodes) for order, (name, kind, nmodes) in enumerate(p.ips)]
        # Wide peripherals first, while long runs of free pins still exist.
        by_size = sorted(plan, key=lambda t: (-len(KINDS.get(t[2], [])) * t[3], t[0]))
        placed = {}
        for order, name, kind, nmodes in by_size:
            if kind in ANALOG_KINDS:
                continue
            tags = KINDS[kind]
            groups = []
            used = set()
            for m in range(nmodes):
                mtags = [t for t in tags if m == 0 or not t.endswith("?")]
                spot = self.find_run(len(mtags), used, name)
                if spot is None:
                    break
                start, mux = spot
                run = list(range(start, start + len(mtags)))
                used.update(run)
                for i in run:
                    self.slots[i][mux] = None      # taken; named below
                groups.append((mtags, run, mux))
            if len(groups) < nmodes:
                sys.exit("chipgen: only %d of %d pin groups of %s fit on %s"
                         % (len(groups), nmodes, name, p.name))
            placed[name] = groups
        # A derivative part keeps its parent's pin-out and loses features.
        for name in p.drop_ips:
            for mtags, run, mux in placed.pop(name):
                for i in run:
                    del self.slots[i][mux]
        plan = [t for t in plan if t[1] not in p.drop_ips]
        for name in p.one_group_ips:
            for mtags, run, mux in placed[name][1:]:
                for i in run:
                    del self.slots[i][mux]
            placed[name] = placed[name][:1]
        plan = [(o, n, k, 1 if n in p.one_group_ips else m) for o, n, k, m in plan]
        for order, name, kind, nmodes in plan:
            sigs = []
            if kind in ANALOG_KINDS:
                for ch in range(nmodes):
                    sigs.append((None, "VIN%d" % ch, "I", None, None))
                self.ips.append((name, kind, [], sigs))
                continue
            groups = placed[name]
            moded = nmodes > 1
            for m, (mtags, run, mux) in enumerate(groups):
                for t, gi in zip(mtags, run):
                    tag, io = t.rstrip("?").split(":")
                    sig = "%s_%s_M%d" % (name, tag, m) if moded else "%s_%s" % (name, tag)
                    self.slots[gi][mux] = sig
                    self.entries[sig] = (self.gpios[gi], mux)
                    sigs.append(("M%d" % m if moded else None, tag, io, gi, mux))
            modes = ["M%d" % m for m in range(len(groups))] if moded else []
            self.ips.append((name, kind, modes, sigs))

    def find_run(self, n, used, name):
        """A run of n neighbouring GPIOs of one bank that share a free mux value."""
        p = self.p
        for s in self.rng.shuffled(range(len(self.gpios))):
            if s + n > len(self.gpios):
                continue
            run = range(s, s + n)
            if self.gpios[s][0] != self.gpios[s + n - 1][0]:
                continue
            if any(i in used for i in run):
                continue
            if any(len(self.slots[i]) > p.max_funcs for i in run):
                continue
            # Test and debug functions sit at the top of the mux range.
            muxes = range(1, p.mux_max + 1)
            if name in p.high_mux:
                muxes = reversed(muxes)
            for mux in muxes:
                if not any(mux in self.slots[i] for i in run):
                    return s, mux
        return None

    # ----- registers --------------------------------------------------------
    def iomux_reg(self, g):
        """(register name, address, field name, offset) of a GPIO's mux field."""
        bank, grp, pin = g
        half = "L" if pin < 4 else "H"
        name = "GPIO%d%s_IOMUX_SEL_%s" % (bank, grp.upper(), half)
        addr = self.p.iomux_base(bank) + GROUPS.index(grp) * 8 + (0 if pin < 4 else 4)
        return name, addr, "gpio%d%s%d_sel" % g, (pin % 4) * 4

    def companion_addr(self, g):
        bank, grp, pin = g
        return self.p.companion_base + GROUPS.index(grp) * 8 + (0 if pin < 4 else 4)

    def has_companion(self, g):
        return (g[0], g[1]) in self.p.companions

    def build_iomux(self):
        regs = {}
        for g in self.gpios:
            name, addr, field, off = self.iomux_reg(g)
            r = regs.setdefault(name, {"address": addr, "fields": []})
            r["fields"].append(field)
            r[field] = [off, 4]
            self.set_reg(addr, 0)
            if self.has_companion(g):
                c = regs.setdefault(name + "2", {"address": self.companion_addr(g), "fields": []})
                c["fields"].append(field + "2")
                c[field + "2"] = [off, 4]
                self.set_reg(c["address"], 0)
        # Companions right after their registers.
        out = {}
        for name in regs:
            if name.endswith("2"):
                continue
            out[name] = regs[name]
            if name + "2" in regs:
                out[name + "2"] = regs[name + "2"]
        return out

    # ----- the chip description ---------------------------------------------
    def describe(self):
        p = self.p
        self.allocate()
        iomux = self.build_iomux()

        pins = self.build_pins()
        ip = {}
        for name, kind, modes, sigs in self.ips:
            m = {}
            for mode, tag, io, gi, mux in sigs:
                if kind in ANALOG_KINDS:
                    sig = "%s_%s" % (name, tag)
                    m[sig] = [self.analog_pin[sig], "", io, "", "", ""]
                    continue
                g = self.gpios[gi]
                sig = "%s_%s_%s" % (name, tag, mode) if mode else "%s_%s" % (name, tag)
                reg, _, field, off = self.iomux_reg(g)
                m[sig] = [self.pin_of[g], self.member(g), io, "%d,4,%d" % (off, mux), reg, field]
            ip[name] = {"map": m, "mode": modes, "signal": list(m)}
        gpio_map = {}
        for g in self.gpios:
            reg, _, field, off = self.iomux_reg(g)
            gpio_map[self.func(g)] = [self.pin_of[g], self.member(g), "I/O", "%d,4,0" % off,
                                      reg, field]
        ip = dict([("GPIO", {"map": gpio_map, "mode": [], "signal": list(gpio_map)})]
                  + list(ip.items()))

        doc = {
            "chip": p.name,
            "compatible": [self.compatible()],
            "chip_id": {"address": self.hx(self.chip_id_address()), "mask": self.hx(0xFFFF),
                        "value": self.hx(p.chip_id)},
            "pin": pins,
            "ip": ip,
            "iomux_register": iomux,
            "gpio_op_data": self.build_op_data(),
            "power_domain": self.build_domains(),
            "ip_mode_sel": self.build_mode_sel(),
        }
        self.reset_functions()
        return doc

    def build_pins(self):
        """Balls of a grid in row-major order; each ball is a GPIO, an analog
        input or one of the supply and dedicated pins."""
        p = self.p
        rows = [r for r in "ABCDEFGHJKLMNPRTUVWY"]
        rows += ["A" + r for r in rows]
        others = []
        for text, ptype, count in p.other_pins:
            for i in range(count):
                others.append((text.replace("#", str(i)), ptype))
        analog = []
        for name, kind, nmodes in p.ips:
            if kind in ANALOG_KINDS:
                for ch in range(nmodes):
                    analog.append(("%s_VIN%d" % (name, ch), 3))
        roles = [("gpio", g) for g in self.gpios] + [("analog", a) for a in analog] + \
                [("other", o) for o in others]
        total = len(roles)
        side = 1
        while side * side < total * 1.1:
            side += 1
        balls = ["%s%d" % (rows[r], c + 1) for r in range(side) for c in range(side)]
        chosen = sorted(self.rng.shuffled(range(len(balls)))[:total])
        order = self.rng.shuffled(range(total))
        self.pin_of = {}
        self.analog_pin = {}
        pins = {}
        for ball_index, role_index in zip(chosen, order):
            kind, what = roles[role_index]
            ball = balls[ball_index]
            if kind == "gpio":
                self.pin_of[what] = ball
        for ball_index, role_index in sorted(zip(chosen, order)):
            kind, what = roles[role_index]
            ball = balls[ball_index]
            if kind == "gpio":
                funcs = self.slots[self.index[what]]
                ptype = 4 if what[0] in p.pmu_banks else 0
                pins[ball] = {"type": ptype, "name": "/".join(funcs[k] for k in sorted(funcs))}
            elif kind == "analog":
                self.analog_pin[what[0]] = ball
                pins[ball] = {"type": 3, "name": what[0]}
            else:
                pins[ball] = {"type": what[1], "name": what[0]}
        return pins

    def domain_of(self, g):
        for key, name, ranges, default in self.p.domains:
            for bank, grps in ranges:
                if g[0] == bank and g[1] in grps:
                    return name
        raise SystemExit("chipgen: %s has no power domain" % self.member(g))

    def build_domains(self):
        p = self.p
        out = {"vccio_key": [], "pmuio_key": []}
        recs = {}
        for key, name, ranges, default in p.domains:
            out[key].append(name)
            gp = [self.member(g) for g in self.gpios if self.domain_of(g) == name]
            recs[name] = {"gpio": gp, "default": default}
        out.update(recs)
        return out

    def vsel_domains(self):
        return [name for key, name, ranges, default in self.p.domains if "/" in default]

    def build_op_data(self):
        p = self.p
        hx = self.hx
        members = [self.member(g) for g in self.gpios]
        t = {k: {} for k in ("set_gpio", "pull_gpio", "ds_gpio", "schmitt_gpio", "ddr_gpio",
                             "dr_gpio", "input_gpio", "gpio_read")}
        v18, v33 = {}, {}
        vsel = self.vsel_domains()
        pull_names = p.pull_names
        for g in self.gpios:
            mem = self.member(g)
            bank, grp, pin = g
            gi = GROUPS.index(grp)
            bo = self.bank_offset(g)

            _, addr, _, off = self.iomux_reg(g)
            t["set_gpio"][mem] = {"address": hx(addr), "offset": off, "length": 4,
                                  "value": hx(word(off, 4, 0))}

            # Pull: two bits per pin, eight pins per register; some banks
            # split it into an enable register and a direction register.
            if bank in p.split_pull_banks:
                en = p.pad_base(bank) + 0x300 + gi * 4
                sel = p.pad_base(bank) + 0x340 + gi * 4
                self.set_reg(en, 0)
                self.set_reg(sel, 0)
                t["pull_gpio"][mem] = [
                    self.record(en, pin, 1, [(pull_names[0], 0), (pull_names[1], 1),
                                              (pull_names[2], 1)]),
                    self.record(sel, pin, 1, [(pull_names[0], 0), (pull_names[1], 0),
                                               (pull_names[2], 1)]),
                ]
            else:
                a = p.pad_base(bank) + 0x100 + gi * 4
                self.set_reg(a, 0)
                t["pull_gpio"][mem] = self.record(a, pin * 2, 2,
                                                  [(n, i) for i, n in enumerate(pull_names)],
                                                  order=p.pull_order)

            # Drive strength.
            if bank in p.array_ds_banks:
                a = p.pad_base(bank) + 0x200 + gi * 4
                b = p.pad_base(bank) + 0x280 + gi * 4
                self.set_reg(a, 0)
                self.set_reg(b, 0)
                names = p.wide_ds_names
                t["ds_gpio"][mem] = [
                    self.record(a, pin * 2, 2, [(n, i & 3) for i, n in enumerate(names)]),
                    self.record(b, pin, 1, [(n, i >> 2) for i, n in enumerate(names)]),
                ]
            elif p.ds_width == 3:
                a = p.pad_base(bank) + 0x200 + gi * 8 + (0 if pin < 4 else 4)
                self.set_reg(a, 0)
                t["ds_gpio"][mem] = self.record(a, (pin % 4) * 4, 3,
                                                [(n, i) for i, n in enumerate(p.ds_names)])
            else:
                a = p.pad_base(bank) + 0x200 + gi * 4
                self.set_reg(a, 0)
                t["ds_gpio"][mem] = self.record(a, pin * 2, 2,
                                                [(n, i) for i, n in enumerate(p.ds_names)])

            a = p.pad_base(bank) + 0x380 + gi * 4
            self.set_reg(a, 0)
            t["schmitt_gpio"][mem] = self.record(a, pin, 1, [("noschmitt", 0), ("schmitt", 1)])

            a = p.pad_base(bank) + 0x3c0 + gi * 4
            self.set_reg(a, 0)
            t["input_gpio"][mem] = self.record(a, pin, 1, [("disable", 0), ("enable", 1)])

            # The GPIO controller: data and direction in two halves of 16 pins.
            ctrl = p.gpio_base(bank)
            half = 0 if bo < 16 else 4
            self.set_reg(ctrl + 0x08 + half, 0)
            t["ddr_gpio"][mem] = self.record(ctrl + 0x08 + half, bo % 16, 1,
                                             [("input", 0), ("output", 1)])
            self.set_reg(ctrl + 0x00 + half, 0)
            t["dr_gpio"][mem] = self.record(ctrl + 0x00 + half, bo % 16, 1,
                                            [("low", 0), ("high", 1)])
            ext = ctrl + 0x70
            self.set_reg(ext, 0, masked=False)
            self.read_only.add(ext)
            t["gpio_read"][mem] = dict(self.ordered(hx(ext), bo, 1, p.read_order))

            dom = self.domain_of(g)
            if p.vsel and dom in vsel:
                d = vsel.index(dom)
                if p.vsel == "shared":
                    a18 = a33 = p.vsel_addr
                    o18, o33 = d, d + 8
                else:
                    a18, a33 = p.vsel_addr, p.vsel_addr + 4
                    o18 = o33 = d
                v18[mem] = self.record(a18, o18, 1, [("on", 1), ("off", 0)])
                v33[mem] = self.record(a33, o33, 1, [("on", 1), ("off", 0)])
        out = {"members": members}
        out.update(t)
        if p.vsel:
            out["gpio_power_18v"] = v18
            out["gpio_power_33v"] = v33
            self.set_reg(p.vsel_addr, 0)
            if p.vsel == "split":
                self.set_reg(p.vsel_addr + 4, 0)
            for dom in vsel:
                d = vsel.index(dom)
                volt = p.reset_volt[dom]
                if p.vsel == "shared":
                    self.set_reg(p.vsel_addr, 1 << (d if volt == "1.8V" else d + 8))
                else:
                    self.set_reg(p.vsel_addr if volt == "1.8V" else p.vsel_addr + 4, 1 << d)
        return out

    @staticmethod
    def ordered(address, offset, length, order):
        items = {"address": address, "offset": offset, "length": length}
        return [(k, items[k]) for k in order]

    def record(self, addr, offset, length, settings, order=("address", "offset", "length")):
        rec = dict(self.ordered(self.hx(addr), offset, length, order))
        for name, value in settings:
            rec[name] = self.hx(word(offset, length, value))
        return rec

    def build_mode_sel(self):
        p = self.p
        moded = [(name, modes, sigs) for name, kind, modes, sigs in self.ips if modes]
        config = {}
        if p.mode_sel == "regs":
            # Mode-select fields of two bits in the general register file,
            # eight to a register, with the usual write-enable half.
            for i, (name, modes, sigs) in enumerate(moded):
                addr = p.grf_base + 0x40 + (i // 8) * 4
                off = (i % 8) * 2
                addr_text = "%x" % addr if i % 2 else "0x%08x" % addr
                config[name] = {"address": addr_text, "offset": off, "length": 2}
                reset_mode = p.reset_modes.get(name, 0)
                self.set_reg(addr, reset_mode << off)
            return {"auto": False, "config": config}
        if p.mode_sel == "all":
            for name, modes, sigs in moded:
                order = list(modes)
                if self.rng.below(3) == 0:
                    order = order[1:2] + order[:1] + order[2:]
                config[name] = {"all": order}
            return {"auto": True, "config": config}
        # One priority list per signal tag, the rest under "other".
        for name, modes, sigs in moded:
            tags = []
            for mode, tag, io, gi, mux in sigs:
                if tag not in tags:
                    tags.append(tag)
            rec = {}
            for tag in tags:
                if self.rng.below(3) == 0:
                    order = self.rng.shuffled(modes)
                    rec[tag] = order
            rec["other"] = list(modes)
            config[name] = rec
        return {"auto": True, "config": config}

    def reset_functions(self):
        """Mux fields and pulls as the boot loader leaves them: the debug
        UART and the boot storage routed, their pins pulled up."""
        p = self.p
        pulled_up = set()
        for sig in p.reset_signals:
            g, mux = self.entries[sig]
            reg, addr, field, off = self.iomux_reg(g)
            self.board_regs[addr] = self.board_regs.get(addr, 0) | (mux << off)
            if self.has_companion(g):
                ca = self.companion_addr(g)
                self.board_regs[ca] = self.board_regs.get(ca, 0) | (8 << off)
            pulled_up.add(g)
        for g in self.gpios[:p.pulled_up_first]:
            pulled_up.add(g)
        for g in self.gpios:
            bank, grp, pin = g
            gi = GROUPS.index(grp)
            up = g in pulled_up
            if bank in p.split_pull_banks:
                en = p.pad_base(bank) + 0x300 + gi * 4
                self.board_regs[en] |= 1 << pin
                if not up:
                    sel = p.pad_base(bank) + 0x340 + gi * 4
                    self.board_regs[sel] |= 1 << pin
            else:
                a = p.pad_base(bank) + 0x100 + gi * 4
                self.board_regs[a] |= (1 if up else 2) << (pin * 2)
            # Drive strength level 2 and input enabled out of reset.
            if bank in p.array_ds_banks:
                self.board_regs[p.pad_base(bank) + 0x200 + gi * 4] |= 2 << (pin * 2)
            elif p.ds_width == 3:
                a = p.pad_base(bank) + 0x200 + gi * 8 + (0 if pin < 4 else 4)
                self.board_regs[a] |= 2 << ((pin % 4) * 4)
            else:
                self.board_regs[p.pad_base(bank) + 0x200 + gi * 4] |= 2 << (pin * 2)
            self.board_regs[p.pad_base(bank) + 0x3c0 + gi * 4] |= 1 << pin
            if up:
                self.board_regs[p.gpio_base(bank) + 0x70] |= 1 << self.bank_offset(g)

    # ----- the board's identity ---------------------------------------------
    def compatible(self):
        return "halvorn,%s" % self.p.name.lower()

    def chip_id_address(self):
        return self.p.grf_base + 0xFF0

    # ----- the simulated board ----------------------------------------------
    def board(self):
        p = self.p

        def reg(name, mv, children=(), consumers=(), lo=None, hi=None, use=1, opmode="normal"):
            return {"name": name, "use": use, "open": len(consumers) + len(children),
                    "bypass": 0, "opmode": opmode, "voltage_mv": mv, "current_ma": 0,
                    "min_mv": lo if lo is not None else mv, "max_mv": hi if hi is not None else mv,
                    "consumers": list(consumers), "children": list(children)}

        def consumer(name, lo, hi, use=1):
            return {"name": name, "use": use, "current_ma": 0, "load": False,
                    "min_mv": lo, "max_mv": hi}

        def io(dom):
            return consumer("fe000000.syscon:io-domains-%s" % dom, 1800, 3300)

        fixed18, fixed33, switched = [], [], []
        for key, name, ranges, default in p.domains:
            if "/" in default:
                switched.append(name)
            elif default == "1.8V":
                fixed18.append(name)
            else:
                fixed33.append(name)
        # Each selectable domain has an LDO of its own, set to the voltage that
        # the select register holds out of reset.
        ldos = []
        for i, dom in enumerate(switched):
            mv = 1800 if p.reset_volt[dom] == "1.8V" else 3300
            ldos.append(reg("ldo%d_%s_s0" % (i + 3, dom), mv, consumers=[io(dom)],
                            lo=1800, hi=3300))
        v18 = reg("vcc_1v8_s0", 1800,
                  consumers=[io(d) for d in fixed18] + [consumer("%s-vccadc" % p.adc_dev, 1800, 1800)])
        v33 = reg("vcc_3v3_s0", 3300,
                  consumers=[io(d) for d in fixed33] + [consumer("%s-vmmc" % p.mmc_dev, 3300, 3400)])
        cpu = reg("vdd_cpu_s0", 850, consumers=[consumer("cpu0-cpu", 750, 1050)], lo=550, hi=1150)
        logic = reg("vdd_logic_s0", 800, lo=700, hi=1000)
        ddr = reg("vcc_ddr_s0", 1100, consumers=[consumer("dmc-center", 1100, 1100)])
        host = reg("vcc_5v0_host", 5000, consumers=[consumer("usb-host-vbus", 5000, 5000)])
        vsys = reg("vcc_sys", 5000, children=[host, cpu, logic, ddr, v18, v33] + ldos,
                   opmode="unknown")
        # The identity register also carries the silicon revision above the id.
        self.board_regs[self.chip_id_address()] = (1 << 16) | p.chip_id
        self.read_only.add(self.chip_id_address())
        regs = sorted(self.board_regs)
        return {
            "chip": p.name,
            "compatible": ["halvorn,%s-evb" % p.name.lower(), self.compatible()],
            "boards": [{"serial": "%sSIM01" % p.name, "state": "device"}],
            "root": True,
            "has_io": True,
            "terminal": False,
            "ocd_port": 4444,
            "halt": "ok",
            "registers": {"0x%08x" % a: "0x%08x" % (self.board_regs[a] & 0xFFFFFFFF)
                          for a in regs},
            "mask_registers": ["0x%08x" % a for a in sorted(self.mask_regs)],
            "read_only": ["0x%08x" % a for a in sorted(self.read_only)],
            "regulators": [vsys],
            "faults": {"late_reply_ms": 0, "no_address_line": False, "ignore_exit": False,
                       "die_after_commands": 0},
        }


# ----- the chips -----------------------------------------------------------

def hv1100():
    return Profile(
        name="HV1100", stem="HV1100", seed=1100, chip_id=0x1100,
        banks=[(0, [8, 8, 4]), (1, [8, 8, 6, 2])], pmu_banks={0},
        iomux_base=lambda b: 0x20170000 + b * 0x8000,
        pad_base=lambda b: 0x20170400 + b * 0x8000,
        gpio_base=lambda b: 0x20200000 + b * 0x10000,
        grf_base=0x20100000, companion_base=0, companions=set(),
        mux_max=6, max_funcs=5, high_mux={"JTAG"}, hex_style="upper",
        pull_names=["none", "up", "down", "keeper"], pull_order=("address", "length", "offset"),
        read_order=("address", "offset", "length"),
        split_pull_banks=set(), array_ds_banks=set(), ds_width=2,
        ds_names=["2mA", "4mA", "8mA", "12mA"], wide_ds_names=[],
        vsel="split", vsel_addr=0x20100080,
        domains=[
            ("pmuio_key", "pmuio1", [(0, "ab")], "3.3V"),
            ("pmuio_key", "pmuio2", [(0, "c")], "1.8V/3.3V"),
            ("vccio_key", "vccio1", [(1, "a")], "1.8V/3.3V"),
            ("vccio_key", "vccio2", [(1, "b")], "3.3V"),
            ("vccio_key", "vccio3", [(1, "cd")], "1.8V/3.3V"),
        ],
        reset_volt={"pmuio2": "1.8V", "vccio1": "3.3V", "vccio3": "1.8V"},
        ips=[("UART0", "UART", 1), ("UART1", "UARTF", 2), ("UART2", "UART", 3),
             ("I2C0", "I2C", 1), ("I2C1", "I2C", 2), ("SPI0", "SPI", 2), ("SPI1", "SPI", 1),
             ("PWM0", "PWMIR", 2), ("PWM1", "PWM", 1), ("PWM2", "PWM", 1),
             ("SDMMC", "SDMMC", 1), ("I2S0", "I2S", 2), ("IR", "IR", 1), ("JTAG", "JTAG", 2),
             ("SARADC", "SARADC", 2)],
        drop_ips=[], one_group_ips=[], mode_sel="regs", reset_modes={"UART2": 1, "JTAG": 1},
        reset_signals=["UART2_TX_M1", "UART2_RX_M1", "SDMMC_CLK", "SDMMC_CMD", "SDMMC_D0"],
        pulled_up_first=2,
        other_pins=[("VCC_3V3", 1, 1), ("VDD_CORE", 1, 1), ("GND", 2, 2), ("XIN24M", 6, 1),
                    ("XOUT24M", 6, 1)],
        adc_dev="ff0e0000.saradc", mmc_dev="ff0f0000.mmc",
    )


def hv2200(variant=""):
    ips = [("UART0", "UART", 2), ("UART1", "UARTF", 3), ("UART2", "UART", 2),
           ("UART3", "UARTF", 3), ("UART4", "UART", 2), ("UART5", "UART", 1),
           ("I2C0", "I2C", 2), ("I2C1", "I2C", 3), ("I2C2", "I2C", 3), ("I2C3", "I2C", 2),
           ("I2C4", "I2C", 1), ("SPI0", "SPI", 3), ("SPI1", "SPI", 2), ("SPI2", "SPI", 2),
           ("PWM0", "PWMIR", 2), ("PWM1", "PWM", 2), ("PWM2", "PWM", 3), ("PWM3", "PWM", 2),
           ("PWM4", "PWM", 1), ("PWM5", "PWM", 1), ("CAN0", "CAN", 2), ("CAN1", "CAN", 2),
           ("I2S0", "I2S", 1), ("I2S1", "I2S", 3), ("PDM0", "PDM", 2), ("SPDIF", "SPDIF", 3),
           ("SDMMC", "SDMMC", 1), ("SDIO", "SDIO", 2), ("EMMC", "EMMC", 1), ("FSPI", "FSPI", 2),
           ("GMAC", "GMAC", 2), ("CIF", "CIF", 1), ("VOP", "VOP", 1), ("HDMITX", "HDMITX", 2),
           ("PCIE", "PCIE", 2), ("SATA", "SATA", 2), ("USB", "USB", 1), ("JTAG", "JTAG", 2),
           ("TSADC", "TSADC", 2), ("PMIC", "PMIC", 1), ("CLKOUT", "CLKOUT", 3),
           ("SARADC", "SARADC", 4)]
    # The S part is the cost-down version: the same pin-out without PCIe, SATA,
    # HDMI and the second Ethernet pin group. It is the same silicon, so its
    # identity register reads as HV2200's; only its device tree tells it apart.
    drop, one_group = (["PCIE", "SATA", "HDMITX"], ["GMAC"]) if variant == "S" else ([], [])
    return Profile(
        name="HV2200" + variant, stem="HV2200" + variant, seed=2200, chip_id=0x2200,
        banks=[(0, [8, 8, 8, 6]), (1, [8, 8, 8, 8]), (2, [8, 8, 8, 4]), (3, [8, 8, 8, 8])],
        pmu_banks={0},
        iomux_base=lambda b: (0xf41a0000 if b == 0 else 0xf4230000 + b * 0x20),
        pad_base=lambda b: (0xf41a0000 if b == 0 else 0xf4238000) + b * 0x20,
        gpio_base=lambda b: 0xf4300000 + b * 0x10000,
        grf_base=0xf4180000, companion_base=0xf41a0040, companions={(0, "c"), (0, "d")},
        mux_max=10, max_funcs=7, high_mux={"JTAG", "TSADC", "CLKOUT"}, hex_style="lower",
        pull_names=["pull_none", "pull_up", "pull_down", "bus_keeper"],
        pull_order=("address", "offset", "length"), read_order=("address", "offset", "length"),
        split_pull_banks=set(), array_ds_banks={3}, ds_width=2,
        ds_names=["2mA", "4mA", "8mA", "12mA"],
        wide_ds_names=["2mA", "4mA", "6mA", "8mA", "10mA", "12mA", "14mA", "16mA"],
        vsel="shared", vsel_addr=0xf4180140,
        domains=[
            ("vccio_key", "vccio1", [(1, "ab")], "1.8V/3.3V"),
            ("vccio_key", "vccio2", [(1, "cd")], "1.8V"),
            ("vccio_key", "vccio3", [(2, "ab")], "1.8V/3.3V"),
            ("vccio_key", "vccio4", [(2, "cd")], "1.8V/3.3V"),
            ("vccio_key", "vccio5", [(3, "ab")], "3.3V"),
            ("vccio_key", "vccio6", [(3, "cd")], "1.8V/3.3V"),
            ("pmuio_key", "pmuio1", [(0, "ab")], "1.8V"),
            ("pmuio_key", "pmuio2", [(0, "cd")], "1.8V/3.3V"),
        ],
        reset_volt={"vccio1": "3.3V", "vccio3": "1.8V", "vccio4": "3.3V", "vccio6": "1.8V",
                    "pmuio2": "3.3V"},
        ips=ips, drop_ips=drop, one_group_ips=one_group, mode_sel="all", reset_modes={},
        reset_signals=["UART2_TX_M0", "UART2_RX_M0", "EMMC_CLK", "EMMC_CMD", "EMMC_D0",
                       "EMMC_D1", "EMMC_D2", "EMMC_D3"],
        pulled_up_first=4,
        other_pins=[("VDD_CPU", 1, 2), ("VDD_LOGIC", 1, 1), ("VCC_DDR", 1, 1), ("GND", 2, 4),
                    ("XIN24M", 6, 1), ("XOUT24M", 6, 1), ("NPOR", 6, 1)],
        adc_dev="f4400000.saradc", mmc_dev="f4410000.mmc",
    )


def hv5100():
    ips = []
    ips += [("UART%d" % i, "UARTF" if i % 3 == 1 else "UART", (3, 2, 1, 3, 2, 2)[i % 6])
            for i in range(12)]
    ips += [("I2C%d" % i, "I2C", (2, 3, 1, 3)[i % 4]) for i in range(11)]
    ips += [("I3C%d" % i, "I3C", 2) for i in range(2)]
    ips += [("SPI%d" % i, "SPI", (3, 2, 1)[i % 3]) for i in range(6)]
    ips += [("PWM%d" % i, "PWMIR" if i % 8 == 0 else "PWM", (2, 1, 3, 2)[i % 4])
            for i in range(24)]
    ips += [("CAN%d" % i, "CAN", 2) for i in range(5)]
    ips += [("I2S%d" % i, "I2S", (1, 2)[i % 2]) for i in range(4)]
    ips += [("SAI%d" % i, "SAI", (2, 1)[i % 2]) for i in range(5)]
    ips += [("PDM%d" % i, "PDM", 2) for i in range(2)]
    ips += [("SPDIF%d" % i, "SPDIF", 2) for i in range(2)]
    ips += [("SPDIFRX%d" % i, "SPDIFRX", 2) for i in range(2)]
    ips += [("SDMMC", "SDMMC", 1), ("SDIO", "SDIO", 2), ("EMMC", "EMMC", 1), ("FSPI", "FSPI", 2),
            ("NAND", "NAND", 1), ("DSMC", "DSMC", 1), ("FLEXBUS", "FLEXBUS", 1)]
    ips += [("GMAC%d" % i, "GMAC", 2) for i in range(2)]
    ips += [("CIF", "CIF", 1), ("VOP", "VOP", 1), ("EBC", "EBC", 1), ("HDMITX", "HDMITX", 2),
            ("HDMIRX", "HDMIRX", 1)]
    ips += [("DP%d" % i, "DP", 2) for i in range(2)]
    ips += [("DSI%d" % i, "DSI", 2) for i in range(2)]
    ips += [("PCIE%d" % i, "PCIE", (2, 1)[i % 2]) for i in range(5)]
    ips += [("SATA%d" % i, "SATA", 2) for i in range(3)]
    ips += [("USB%d" % i, "USB", 2) for i in range(2)]
    ips += [("SIM%d" % i, "SIM", 2) for i in range(2)]
    ips += [("CLKOUT%d" % i, "CLKOUT", 2) for i in range(4)]
    ips += [("JTAG", "JTAG", 2), ("TSADC", "TSADC", 2), ("PMIC", "PMIC", 1), ("IR", "IR", 2),
            ("AUDPWM", "AUDPWM", 2), ("WDT", "WDT", 2), ("RTC", "RTC", 1), ("KEYPAD", "KEYPAD", 1),
            ("PMUDBG", "PMUDBG", 1), ("SARADC", "SARADC", 8)]
    return Profile(
        name="HV5100", stem="HV5100", seed=5100, chip_id=0x5100,
        banks=[(b, [8, 8, 8, 8]) for b in range(5)], pmu_banks={0},
        iomux_base=lambda b: (0x2b3c0000 if b == 0 else 0x2b470000 + b * 0x20),
        pad_base=lambda b: (0x2b3c1000 if b == 0 else 0x2b478000) + b * 0x40,
        gpio_base=lambda b: 0x2b500000 + b * 0x10000,
        grf_base=0x2b200000, companion_base=0, companions=set(),
        mux_max=14, max_funcs=10,
        high_mux={"JTAG", "PMUDBG", "WDT", "CLKOUT0", "CLKOUT1", "CLKOUT2", "CLKOUT3", "RTC"}, hex_style="short",
        pull_names=["disable", "pull_up", "pull_down", "repeater"],
        pull_order=("address", "offset", "length"), read_order=("offset", "length", "address"),
        split_pull_banks={4}, array_ds_banks=set(), ds_width=3,
        ds_names=["100ohm", "66ohm", "50ohm", "40ohm", "33ohm", "28ohm", "25ohm", "22ohm"],
        wide_ds_names=[],
        vsel="split", vsel_addr=0x2b200400,
        domains=[
            ("vccio_key", "vccio1", [(1, "ab")], "1.8V/3.3V"),
            ("vccio_key", "vccio2", [(1, "cd")], "1.8V"),
            ("vccio_key", "vccio3", [(2, "abcd")], "1.8V/3.3V"),
            ("vccio_key", "vccio4", [(3, "ab")], "1.8V/3.3V"),
            ("vccio_key", "vccio5", [(3, "cd")], "3.3V"),
            ("vccio_key", "vccio6", [(4, "ab")], "1.8V/3.3V"),
            ("vccio_key", "vccio7", [(4, "cd")], "1.8V/3.3V"),
            ("pmuio_key", "pmuio1", [(0, "a")], "1.8V"),
            ("pmuio_key", "pmuio2", [(0, "bcd")], "1.8V/3.3V"),
        ],
        reset_volt={"vccio1": "3.3V", "vccio3": "1.8V", "vccio4": "3.3V", "vccio6": "1.8V",
                    "vccio7": "3.3V", "pmuio2": "1.8V"},
        ips=ips, drop_ips=[], one_group_ips=[], mode_sel="tags", reset_modes={},
        reset_signals=["UART0_TX_M0", "UART0_RX_M0", "EMMC_CLK", "EMMC_CMD", "EMMC_D0",
                       "EMMC_D1", "EMMC_D2", "EMMC_D3", "EMMC_D4", "EMMC_D5", "EMMC_D6",
                       "EMMC_D7"],
        pulled_up_first=8,
        other_pins=[("VDD_CPU_BIG#", 1, 12), ("VDD_CPU_LIT#", 1, 8), ("VDD_GPU#", 1, 8),
                    ("VDD_NPU#", 1, 6), ("VDD_LOGIC#", 1, 8), ("VCC_DDR#", 1, 10),
                    ("VCCIO_PMU#", 1, 2), ("AVDD_0V8_#", 1, 4), ("AVDD_1V8_#", 1, 4),
                    ("GND", 2, 70), ("", 7, 4), ("DDR_DQ#_A", 5, 32),
                    ("DDR_DQ#_B", 5, 32), ("DDR_CA#", 5, 12), ("DDR_CK#", 5, 4),
                    ("MIPI_CSI_D#", 3, 8), ("USB_DP#", 3, 4), ("XIN24M", 6, 1),
                    ("XOUT24M", 6, 1), ("NPOR", 6, 1), ("TEST_MODE", 6, 1)],
        adc_dev="2b600000.saradc", mmc_dev="2b610000.mmc",
    )


def dump(path, doc):
    text = json.dumps(doc, indent=4, ensure_ascii=False) + "\n"
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True, help="folder for the chip description JSON files")
    ap.add_argument("--boards", required=True, help="folder for the board profiles")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.boards, exist_ok=True)
    for profile in (hv1100(), hv2200(), hv2200("S"), hv5100()):
        chip = Chip(profile)
        dump(os.path.join(args.out, profile.stem + ".json"), chip.describe())
        board = chip.board()
        dump(os.path.join(args.boards, profile.name + ".json"), board)
        if profile.name == "HV2200":
            dump(os.path.join(args.boards, "board.json"), board)


if __name__ == "__main__":
    main()
