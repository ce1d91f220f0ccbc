#include "core/diagnostics/CallStackWalker.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <link.h>

namespace velt::core
{

namespace
{
// x86-64 register numbers of the unwind tables.
constexpr int rspRegister = 7, numRegisters = 17;

/** Reads the unwind tables' little-endian, variable-length and encoded values. */
struct TableReader
{
    const std::uint8_t* at;

    template <typename T>
    T fixed() noexcept
    {
        T value;
        std::memcpy (&value, at, sizeof (T));
        at += sizeof (T);
        return value;
    }

    std::uint64_t uleb() noexcept
    {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7)
        {
            const auto byte = *at++;
            if (shift < 64)
                value |= (std::uint64_t) (byte & 0x7f) << shift;
            if ((byte & 0x80) == 0)
                return value;
        }
    }

    std::int64_t sleb() noexcept
    {
        std::uint64_t value = 0;
        int shift = 0;
        std::uint8_t byte = 0;
        do
        {
            byte = *at++;
            if (shift < 64)
                value |= (std::uint64_t) (byte & 0x7f) << shift;
            shift += 7;
        } while ((byte & 0x80) != 0);

        if (shift < 64 && (byte & 0x40) != 0)
            value |= ~std::uint64_t { 0 } << shift;

        return (std::int64_t) value;
    }

    /** A pointer in one of the encodings of the tables (DW_EH_PE_*); false for ones not used here. */
    bool pointer (std::uint8_t encoding, std::uint64_t dataBase, std::uint64_t& value) noexcept
    {
        if (encoding == 0xff) // omitted
        {
            value = 0;
            return true;
        }

        const auto here = reinterpret_cast<std::uint64_t> (at);

        switch (encoding & 0x0f)
        {
            case 0x00: value = fixed<std::uint64_t>(); break;
            case 0x01: value = uleb(); break;
            case 0x02: value = fixed<std::uint16_t>(); break;
            case 0x03: value = fixed<std::uint32_t>(); break;
            case 0x04: value = fixed<std::uint64_t>(); break;
            case 0x09: value = (std::uint64_t) sleb(); break;
            case 0x0a: value = (std::uint64_t) (std::int64_t) fixed<std::int16_t>(); break;
            case 0x0b: value = (std::uint64_t) (std::int64_t) fixed<std::int32_t>(); break;
            case 0x0c: value = fixed<std::uint64_t>(); break;
            default: return false;
        }

        switch (encoding & 0x70)
        {
            case 0x00: break;
            case 0x10: value += here; break;     // relative to where it is stored
            case 0x30: value += dataBase; break; // relative to the table
            default: return false;
        }

        return true; // an indirect pointer (0x80) is only used for personality routines, never followed
    }
};

struct Rule
{
    enum class Kind : std::uint8_t
    {
        sameValue,
        undefined,
        atOffset,    ///< saved at CFA + offset
        isOffset,    ///< the value is CFA + offset
        inRegister,  ///< the value is in register `offset`
        unsupported  ///< a DWARF expression
    };

    Kind kind = Kind::sameValue;
    std::int64_t offset = 0;
};

struct Row
{
    int cfaRegister = rspRegister;
    std::int64_t cfaOffset = 8;
    bool cfaIsExpression = false;
    std::array<Rule, numRegisters> rules {};
};

/** What a frame description entry (FDE) and its common entry (CIE) say about one function. */
struct Description
{
    std::uint64_t codeAlignment = 1;
    std::int64_t dataAlignment = -8;
    int returnRegister = 16;
    std::uint8_t pointerEncoding = 0;
    std::uint64_t start = 0, length = 0;
    const std::uint8_t *initialInstructions = nullptr, *initialEnd = nullptr;
    const std::uint8_t *instructions = nullptr, *end = nullptr;
};

bool parseCommonEntry (const std::uint8_t* entry, Description& d) noexcept
{
    TableReader r { entry };
    const auto length = r.fixed<std::uint32_t>();

    if (length == 0 || length == 0xffffffff || r.fixed<std::uint32_t>() != 0)
        return false;

    const auto* end = entry + 4 + length;
    const auto version = r.fixed<std::uint8_t>();
    const auto* augmentation = reinterpret_cast<const char*> (r.at);
    r.at += std::strlen (augmentation) + 1;

    if (version != 1 && version != 3)
        return false;

    d.codeAlignment = r.uleb();
    d.dataAlignment = r.sleb();
    d.returnRegister = version == 1 ? r.fixed<std::uint8_t>() : (int) r.uleb();

    if (augmentation[0] == 'z')
    {
        const auto size = r.uleb();
        const auto* data = r.at;

        for (const char* c = augmentation + 1; *c != '\0'; ++c)
        {
            if (*c == 'R')
                d.pointerEncoding = r.fixed<std::uint8_t>();
            else if (*c == 'L')
                r.fixed<std::uint8_t>();
            else if (*c == 'P')
            {
                std::uint64_t ignored = 0;
                if (! r.pointer (r.fixed<std::uint8_t>() & 0x7f, 0, ignored))
                    return false;
            }
            else if (*c != 'S')
                break;
        }

        r.at = data + size;
    }
    else if (augmentation[0] != '\0')
    {
        return false;
    }

    d.initialInstructions = r.at;
    d.initialEnd = end;
    return d.returnRegister < numRegisters;
}

bool parseEntry (const std::uint8_t* entry, Description& d) noexcept
{
    TableReader r { entry };
    const auto length = r.fixed<std::uint32_t>();

    if (length == 0 || length == 0xffffffff)
        return false;

    const auto* end = entry + 4 + length;
    const auto* commonField = r.at;
    const auto commonOffset = r.fixed<std::uint32_t>();

    if (commonOffset == 0 || ! parseCommonEntry (commonField - commonOffset, d))
        return false;

    if (! r.pointer (d.pointerEncoding, 0, d.start) || ! r.pointer (d.pointerEncoding & 0x0f, 0, d.length))
        return false;

    r.at += r.uleb(); // augmentation data (the language-specific data area)
    d.instructions = r.at;
    d.end = end;
    return true;
}

/** Finds the entry for `pc` in a module's sorted index (.eh_frame_hdr). */
const std::uint8_t* findEntry (const std::uint8_t* index, std::uint64_t pc) noexcept
{
    TableReader r { index };
    const auto base = reinterpret_cast<std::uint64_t> (index);

    if (r.fixed<std::uint8_t>() != 1)
        return nullptr;

    const auto framePointerEncoding = r.fixed<std::uint8_t>();
    const auto countEncoding = r.fixed<std::uint8_t>();
    const auto tableEncoding = r.fixed<std::uint8_t>();
    std::uint64_t ignored = 0, count = 0;

    // Only the sorted table of 32-bit offsets from the index lets us search.
    if (! r.pointer (framePointerEncoding, base, ignored) || ! r.pointer (countEncoding, base, count) || tableEncoding != 0x3b)
        return nullptr;

    const auto* table = r.at;
    const auto startOf = [&] (std::uint64_t i)
    {
        std::int32_t start = 0;
        std::memcpy (&start, table + 8 * i, 4);
        return base + (std::uint64_t) (std::int64_t) start;
    };

    std::uint64_t low = 0, high = count;

    while (low < high)
    {
        const auto middle = low + (high - low) / 2;
        if (startOf (middle) <= pc)
            low = middle + 1;
        else
            high = middle;
    }

    if (low == 0)
        return nullptr;

    std::int32_t entry = 0;
    std::memcpy (&entry, table + 8 * (low - 1) + 4, 4);
    return reinterpret_cast<const std::uint8_t*> (base + (std::uint64_t) (std::int64_t) entry);
}

/** Runs the unwind instructions from `location` until the row that covers `pc`. */
bool runInstructions (const std::uint8_t* from, const std::uint8_t* end, const Description& d, const Row& initial,
                      std::uint64_t pc, std::uint64_t location, Row& row) noexcept
{
    constexpr int maxRemembered = 16;
    std::array<Row, maxRemembered> remembered;
    int numRemembered = 0;
    TableReader r { from };

    const auto setRule = [&row] (std::uint64_t reg, Rule::Kind kind, std::int64_t offset = 0)
    {
        if (reg < (std::uint64_t) numRegisters)
            row.rules[reg] = { kind, offset };
    };

    const auto advance = [&] (std::uint64_t delta)
    {
        location += delta * d.codeAlignment;
        return location <= pc;
    };

    while (r.at < end)
    {
        const auto op = r.fixed<std::uint8_t>();
        const auto operand = (std::uint64_t) (op & 0x3f);

        switch (op & 0xc0)
        {
            case 0x40:
                if (! advance (operand))
                    return true;
                continue;
            case 0x80: setRule (operand, Rule::Kind::atOffset, (std::int64_t) r.uleb() * d.dataAlignment); continue;
            case 0xc0:
                if (operand < (std::uint64_t) numRegisters)
                    row.rules[operand] = initial.rules[operand];
                continue;
            default: break;
        }

        switch (op)
        {
            case 0x00: break;
            case 0x01:
            {
                std::uint64_t next = 0;
                if (! r.pointer (d.pointerEncoding, 0, next))
                    return false;
                if (next > pc)
                    return true;
                location = next;
                break;
            }
            case 0x02: if (! advance (r.fixed<std::uint8_t>())) return true; break;
            case 0x03: if (! advance (r.fixed<std::uint16_t>())) return true; break;
            case 0x04: if (! advance (r.fixed<std::uint32_t>())) return true; break;
            case 0x05: { const auto reg = r.uleb(); setRule (reg, Rule::Kind::atOffset, (std::int64_t) r.uleb() * d.dataAlignment); break; }
            case 0x06: { const auto reg = r.uleb(); if (reg < (std::uint64_t) numRegisters) row.rules[reg] = initial.rules[reg]; break; }
            case 0x07: setRule (r.uleb(), Rule::Kind::undefined); break;
            case 0x08: setRule (r.uleb(), Rule::Kind::sameValue); break;
            case 0x09: { const auto reg = r.uleb(); setRule (reg, Rule::Kind::inRegister, (std::int64_t) r.uleb()); break; }
            case 0x0a:
                if (numRemembered == maxRemembered)
                    return false;
                remembered[(std::size_t) numRemembered++] = row;
                break;
            case 0x0b:
                if (numRemembered == 0)
                    return false;
                row = remembered[(std::size_t) --numRemembered];
                break;
            case 0x0c: row.cfaRegister = (int) r.uleb(); row.cfaOffset = (std::int64_t) r.uleb(); row.cfaIsExpression = false; break;
            case 0x0d: row.cfaRegister = (int) r.uleb(); row.cfaIsExpression = false; break;
            case 0x0e: row.cfaOffset = (std::int64_t) r.uleb(); break;
            case 0x0f: r.at += r.uleb(); row.cfaIsExpression = true; break;
            case 0x10:
            case 0x16: { const auto reg = r.uleb(); r.at += r.uleb(); setRule (reg, Rule::Kind::unsupported); break; }
            case 0x11: { const auto reg = r.uleb(); setRule (reg, Rule::Kind::atOffset, r.sleb() * d.dataAlignment); break; }
            case 0x12: row.cfaRegister = (int) r.uleb(); row.cfaOffset = r.sleb() * d.dataAlignment; row.cfaIsExpression = false; break;
            case 0x13: row.cfaOffset = r.sleb() * d.dataAlignment; break;
            case 0x14: { const auto reg = r.uleb(); setRule (reg, Rule::Kind::isOffset, (std::int64_t) r.uleb() * d.dataAlignment); break; }
            case 0x15: { const auto reg = r.uleb(); setRule (reg, Rule::Kind::isOffset, r.sleb() * d.dataAlignment); break; }
            case 0x2e: r.uleb(); break; // the size of outgoing arguments: not needed here
            case 0x2f: { const auto reg = r.uleb(); setRule (reg, Rule::Kind::atOffset, -(std::int64_t) r.uleb() * d.dataAlignment); break; }
            default: return false;
        }
    }

    return true;
}

/** The registers of one frame; `known` says which of them can be trusted. */
struct Registers
{
    std::array<std::uint64_t, numRegisters> value {};
    std::array<bool, numRegisters> known {};
};

bool readStack (const CapturedThread& thread, std::uint64_t address, std::uint64_t& value) noexcept
{
    if (address < thread.stackStart || address - thread.stackStart + 8 > thread.stack.size())
        return false;

    std::memcpy (&value, thread.stack.data() + (address - thread.stackStart), 8);
    return true;
}
} // namespace

CallStackWalker::CallStackWalker()
{
    ::dl_iterate_phdr (
        [] (dl_phdr_info* info, std::size_t, void* data)
        {
            auto& list = *static_cast<std::vector<Module>*> (data);
            const std::uint8_t* index = nullptr;

            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_GNU_EH_FRAME)
                    index = reinterpret_cast<const std::uint8_t*> (info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);

            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                const auto& header = info->dlpi_phdr[i];

                if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0 && (header.p_flags & PF_R) != 0)
                    list.push_back ({ info->dlpi_addr + header.p_vaddr, info->dlpi_addr + header.p_vaddr + header.p_memsz, index });
            }

            return 0;
        },
        &modules);
}

const CallStackWalker::Module* CallStackWalker::moduleOf (std::uint64_t address) const noexcept
{
    const auto found = std::find_if (modules.begin(), modules.end(),
                                     [address] (const Module& m) { return address >= m.begin && address < m.end; });
    return found == modules.end() ? nullptr : &*found;
}

bool CallStackWalker::isReturnAddress (std::uint64_t address) const noexcept
{
    const auto* module = moduleOf (address - 1);

    if (module == nullptr)
        return false;

    const auto* code = reinterpret_cast<const std::uint8_t*> (address);
    const auto available = address - module->begin;

    // call rel32
    if (available >= 5 && code[-5] == 0xe8)
        return true;

    // call r/m64 (FF /2), with or without a REX prefix: its length follows from ModRM and SIB.
    for (std::uint64_t length = 2; length <= 7 && length <= available; ++length)
    {
        const auto* call = code - length;
        const int mod = call[1] >> 6, reg = (call[1] >> 3) & 7, rm = call[1] & 7;

        if (call[0] != 0xff || reg != 2)
            continue;

        std::uint64_t expected = 2;

        if (mod != 3 && rm == 4)
            expected += 1 + (length >= 3 && mod == 0 && (call[2] & 7) == 5 ? 4 : 0);

        expected += mod == 1 ? 1 : mod == 2 ? 4 : (mod == 0 && rm == 5) ? 4 : 0;

        if (expected == length)
            return true;
    }

    return false;
}

void CallStackWalker::walk (CapturedThread& thread) const
{
    Registers regs;
    const std::uint64_t captured[] = { thread.rax, thread.rdx, thread.rcx, thread.rbx, thread.rsi, thread.rdi,
                                       thread.rbp, thread.rsp, thread.r8,  thread.r9,  thread.r10, thread.r11,
                                       thread.r12, thread.r13, thread.r14, thread.r15, thread.rip };
    std::copy (std::begin (captured), std::end (captured), regs.value.begin());
    regs.known.fill (thread.registersComplete);
    regs.known[rspRegister] = regs.known[16] = true;

    thread.numFrames = 0;
    thread.frames[(std::size_t) thread.numFrames++] = thread.rip;
    bool reachedTheEnd = false;

    while (thread.numFrames < CapturedThread::maxFrames)
    {
        // The stopped instruction is looked up as it is; a return address by the call before it.
        const auto pc = regs.value[16];
        const auto lookup = thread.numFrames == 1 ? pc : pc - 1;
        const auto* module = moduleOf (lookup);
        const auto* entry = module != nullptr && module->frameIndex != nullptr ? findEntry (module->frameIndex, lookup) : nullptr;
        Description d;

        if (entry == nullptr || ! parseEntry (entry, d) || lookup < d.start || lookup >= d.start + d.length)
            break;

        Row initial;
        if (! runInstructions (d.initialInstructions, d.initialEnd, d, initial, UINT64_MAX, d.start, initial))
            break;

        Row row = initial;
        if (! runInstructions (d.instructions, d.end, d, initial, lookup, d.start, row))
            break;

        if (row.cfaIsExpression || row.cfaRegister < 0 || row.cfaRegister >= numRegisters || ! regs.known[(std::size_t) row.cfaRegister])
            break;

        const auto cfa = regs.value[(std::size_t) row.cfaRegister] + (std::uint64_t) row.cfaOffset;
        const auto& returnRule = row.rules[(std::size_t) d.returnRegister];

        // The outermost frame (the thread's start) marks its return address as undefined.
        if (returnRule.kind == Rule::Kind::undefined)
        {
            reachedTheEnd = true;
            break;
        }

        std::uint64_t returnAddress = 0;
        if (returnRule.kind != Rule::Kind::atOffset || ! readStack (thread, cfa + (std::uint64_t) returnRule.offset, returnAddress))
            break;

        Registers caller = regs;

        for (std::size_t reg = 0; reg < (std::size_t) numRegisters; ++reg)
        {
            const auto& rule = row.rules[reg];

            switch (rule.kind)
            {
                case Rule::Kind::sameValue: break;
                case Rule::Kind::atOffset: caller.known[reg] = readStack (thread, cfa + (std::uint64_t) rule.offset, caller.value[reg]); break;
                case Rule::Kind::isOffset: caller.value[reg] = cfa + (std::uint64_t) rule.offset; break;
                case Rule::Kind::inRegister:
                    caller.known[reg] = rule.offset >= 0 && rule.offset < numRegisters && regs.known[(std::size_t) rule.offset];
                    caller.value[reg] = caller.known[reg] ? regs.value[(std::size_t) rule.offset] : 0;
                    break;
                case Rule::Kind::undefined:
                case Rule::Kind::unsupported: caller.known[reg] = false; break;
            }
        }

        caller.value[rspRegister] = cfa;
        caller.known[rspRegister] = true;
        caller.value[16] = returnAddress;

        // Each caller's frame lies above its callee's; anything else is a damaged stack.
        if (returnAddress == 0 || cfa <= regs.value[rspRegister])
        {
            reachedTheEnd = returnAddress == 0;
            break;
        }

        thread.frames[(std::size_t) thread.numFrames++] = returnAddress;
        regs = caller;
    }

    if (reachedTheEnd)
        return;

    // No table for this frame: search the rest of the stack for return addresses.
    for (auto at = regs.value[rspRegister]; thread.numFrames < CapturedThread::maxFrames; at += 8)
    {
        std::uint64_t word = 0;

        if (! readStack (thread, at, word))
            break;

        if (isReturnAddress (word))
            thread.frames[(std::size_t) thread.numFrames++] = word;
    }
}

} // namespace velt::core
