#include "core/diagnostics/MinidumpWriter.h"

#include "core/diagnostics/PrivateFile.h"

#include <juce_core/juce_core.h>

#include <climits>
#include <cpuid.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <link.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace velt::core
{

namespace
{
// Values of the minidump format (little-endian throughout).
constexpr std::uint32_t signature = 0x504D444D; // "MDMP"
constexpr std::uint32_t formatVersion = 0xA793;
constexpr std::uint32_t threadListStream = 3, moduleListStream = 4, memoryListStream = 5, systemInfoStream = 7,
                        miscInfoStream = 15;
constexpr std::uint32_t linuxCpuInfo = 0x47670003, linuxProcStatus = 0x47670004, linuxLsbRelease = 0x47670005,
                        linuxCommandLine = 0x47670006, linuxAuxv = 0x47670008, linuxMaps = 0x47670009;
constexpr std::uint16_t architectureAmd64 = 9;
constexpr std::uint32_t platformLinux = 0x8201;
constexpr std::uint32_t elfBuildIdSignature = 0x4270454C; // "BpEL"
constexpr std::uint32_t contextAmd64 = 0x00100000, contextControl = 1, contextInteger = 2, contextSegments = 4,
                        contextFloatingPoint = 8;
constexpr std::size_t contextSize = 1232;

struct Location
{
    std::uint32_t size = 0, rva = 0;
};

/** The dump under construction: bytes appended at 4-byte alignment, patched where needed. */
class Buffer
{
public:
    std::uint32_t position() const { return (std::uint32_t) bytes.size(); }

    void align()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back (0);
    }

    template <typename T>
    void put (T value)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*> (&value);
        bytes.insert (bytes.end(), p, p + sizeof (T));
    }

    void putBytes (const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*> (data);
        bytes.insert (bytes.end(), p, p + size);
    }

    void zeros (std::size_t count) { bytes.insert (bytes.end(), count, 0); }

    template <typename T>
    void patch (std::uint32_t at, T value)
    {
        std::memcpy (bytes.data() + at, &value, sizeof (T));
    }

    Location append (const void* data, std::size_t size)
    {
        align();
        const Location location { (std::uint32_t) size, position() };
        putBytes (data, size);
        return location;
    }

    /** A length-prefixed UTF-16 string, as module names and version texts are stored. */
    std::uint32_t appendString (const std::string& text)
    {
        align();
        const auto rva = position();
        // The UTF-16 copy lives inside the String, so the String must outlive it.
        const auto string = juce::String::fromUTF8 (text.c_str());
        const auto utf16 = string.toUTF16();
        const auto units = (std::uint32_t) juce::CharPointer_UTF16 (utf16).length();
        put<std::uint32_t> (units * 2);
        putBytes (utf16.getAddress(), units * 2);
        put<std::uint16_t> (0);
        return rva;
    }

    std::vector<std::uint8_t> bytes;
};

std::string readWholeFile (const char* path)
{
    std::string text;

    if (std::FILE* file = std::fopen (path, "rb"))
    {
        char chunk[4096];
        std::size_t n = 0;
        while ((n = std::fread (chunk, 1, sizeof (chunk), file)) > 0)
            text.append (chunk, n);
        std::fclose (file);
    }

    return text;
}

void writeContext (Buffer& out, const CapturedThread& t)
{
    const auto start = out.position();
    out.zeros (contextSize);

    out.patch<std::uint32_t> (start + 0x30, contextAmd64 | contextControl | contextInteger | contextSegments | contextFloatingPoint);
    out.patch<std::uint32_t> (start + 0x34, t.mxcsr);
    out.patch<std::uint16_t> (start + 0x38, t.cs);
    out.patch<std::uint16_t> (start + 0x3e, t.fs);
    out.patch<std::uint16_t> (start + 0x40, t.gs);
    out.patch<std::uint32_t> (start + 0x44, (std::uint32_t) t.eflags);

    const std::uint64_t general[] = { t.rax, t.rcx, t.rdx, t.rbx, t.rsp, t.rbp, t.rsi, t.rdi,
                                      t.r8,  t.r9,  t.r10, t.r11, t.r12, t.r13, t.r14, t.r15, t.rip };
    for (std::size_t i = 0; i < std::size (general); ++i)
        out.patch<std::uint64_t> (start + 0x78 + (std::uint32_t) (8 * i), general[i]);

    if (t.hasFloatingPoint)
        std::memcpy (out.bytes.data() + start + 0x100, t.floatingPoint.data(), t.floatingPoint.size());
}

struct Module
{
    std::string path;
    std::uint64_t base = 0, size = 0;
    std::vector<std::uint8_t> buildId;
};

std::vector<Module> loadedModules()
{
    std::vector<Module> modules;

    ::dl_iterate_phdr (
        [] (dl_phdr_info* info, std::size_t, void* data)
        {
            auto& list = *static_cast<std::vector<Module>*> (data);
            Module module;
            module.path = info->dlpi_name != nullptr ? info->dlpi_name : "";

            if (module.path.empty() && list.empty())
            {
                char exe[PATH_MAX] {};
                const auto length = ::readlink ("/proc/self/exe", exe, sizeof (exe) - 1);
                if (length > 0)
                    module.path.assign (exe, (std::size_t) length);
            }

            // Objects without a file (the kernel's vDSO) are left out.
            if (module.path.empty() || module.path.front() != '/')
                return 0;

            std::uint64_t low = UINT64_MAX, high = 0;

            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                const auto& header = info->dlpi_phdr[i];

                if (header.p_type == PT_LOAD)
                {
                    low = std::min<std::uint64_t> (low, header.p_vaddr);
                    high = std::max<std::uint64_t> (high, header.p_vaddr + header.p_memsz);
                }
                else if (header.p_type == PT_NOTE)
                {
                    auto* note = reinterpret_cast<const std::uint8_t*> (info->dlpi_addr + header.p_vaddr);
                    const auto* end = note + header.p_memsz;

                    while (note + sizeof (ElfW (Nhdr)) <= end)
                    {
                        const auto* nhdr = reinterpret_cast<const ElfW (Nhdr)*> (note);
                        const auto* name = note + sizeof (ElfW (Nhdr));
                        const auto* desc = name + ((nhdr->n_namesz + 3) & ~3u);

                        if (nhdr->n_type == NT_GNU_BUILD_ID && nhdr->n_namesz == 4 && std::memcmp (name, "GNU", 4) == 0)
                            module.buildId.assign (desc, desc + nhdr->n_descsz);

                        note = desc + ((nhdr->n_descsz + 3) & ~3u);
                    }
                }
            }

            if (low >= high)
                return 0;

            module.base = info->dlpi_addr + low;
            module.size = high - low;
            list.push_back (std::move (module));
            return 0;
        },
        &modules);

    return modules;
}

Location appendThreadList (Buffer& out, const std::vector<CapturedThread>& threads, std::vector<std::pair<std::uint64_t, Location>>& stacks)
{
    std::vector<Location> contexts;

    for (const auto& thread : threads)
    {
        out.align();
        const auto rva = out.position();
        writeContext (out, thread);
        contexts.push_back ({ (std::uint32_t) contextSize, rva });

        // The stack as it was copied while the thread was stopped, so that it matches the registers.
        stacks.emplace_back (thread.stackStart, out.append (thread.stack.data(), thread.stack.size()));
    }

    out.align();
    const auto start = out.position();
    out.put<std::uint32_t> ((std::uint32_t) threads.size());

    for (std::size_t i = 0; i < threads.size(); ++i)
    {
        out.put<std::uint32_t> ((std::uint32_t) threads[i].threadId);
        out.put<std::uint32_t> (0); // suspend count
        out.put<std::uint32_t> (0); // priority class
        out.put<std::uint32_t> (0); // priority
        out.put<std::uint64_t> (0); // thread environment block
        out.put<std::uint64_t> (stacks[i].first);
        out.put<std::uint32_t> (stacks[i].second.size);
        out.put<std::uint32_t> (stacks[i].second.rva);
        out.put<std::uint32_t> (contexts[i].size);
        out.put<std::uint32_t> (contexts[i].rva);
    }

    return { out.position() - start, start };
}

Location appendModuleList (Buffer& out)
{
    const auto modules = loadedModules();
    std::vector<std::uint32_t> names;
    std::vector<Location> codeViews;

    for (const auto& module : modules)
    {
        names.push_back (out.appendString (module.path));
        std::vector<std::uint8_t> record (4);
        std::memcpy (record.data(), &elfBuildIdSignature, 4);
        record.insert (record.end(), module.buildId.begin(), module.buildId.end());
        codeViews.push_back (module.buildId.empty() ? Location {} : out.append (record.data(), record.size()));
    }

    out.align();
    const auto start = out.position();
    out.put<std::uint32_t> ((std::uint32_t) modules.size());

    for (std::size_t i = 0; i < modules.size(); ++i)
    {
        out.put<std::uint64_t> (modules[i].base);
        out.put<std::uint32_t> ((std::uint32_t) modules[i].size);
        out.put<std::uint32_t> (0); // checksum
        out.put<std::uint32_t> (0); // time stamp
        out.put<std::uint32_t> (names[i]);
        out.zeros (52); // version information
        out.put<std::uint32_t> (codeViews[i].size);
        out.put<std::uint32_t> (codeViews[i].rva);
        out.zeros (8 + 16); // miscellaneous record, reserved
    }

    return { out.position() - start, start };
}

Location appendMemoryList (Buffer& out, const std::vector<std::pair<std::uint64_t, Location>>& ranges)
{
    out.align();
    const auto start = out.position();
    out.put<std::uint32_t> ((std::uint32_t) ranges.size());

    for (const auto& [address, location] : ranges)
    {
        out.put<std::uint64_t> (address);
        out.put<std::uint32_t> (location.size);
        out.put<std::uint32_t> (location.rva);
    }

    return { out.position() - start, start };
}

Location appendSystemInfo (Buffer& out)
{
    const auto versionText = out.appendString ("");

    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    std::uint32_t vendor[3] {};
    if (__get_cpuid (0, &eax, &ebx, &ecx, &edx))
        vendor[0] = ebx, vendor[1] = edx, vendor[2] = ecx;
    std::uint32_t version = 0, features = 0;
    if (__get_cpuid (1, &eax, &ebx, &ecx, &edx))
        version = eax, features = edx;

    int major = 0, minor = 0, patch = 0;
    utsname name {};
    if (::uname (&name) == 0)
        std::sscanf (name.release, "%d.%d.%d", &major, &minor, &patch);

    out.align();
    const auto start = out.position();
    const auto family = (std::uint16_t) (((version >> 8) & 0xf) + ((version >> 20) & 0xff));
    const auto model = (std::uint16_t) (((version >> 4) & 0xf) | ((version >> 12) & 0xf0));
    out.put<std::uint16_t> (architectureAmd64);
    out.put<std::uint16_t> (family);
    out.put<std::uint16_t> ((std::uint16_t) ((model << 8) | (version & 0xf)));
    out.put<std::uint8_t> ((std::uint8_t) std::min (255L, ::sysconf (_SC_NPROCESSORS_ONLN)));
    out.put<std::uint8_t> (1); // workstation
    out.put<std::uint32_t> ((std::uint32_t) major);
    out.put<std::uint32_t> ((std::uint32_t) minor);
    out.put<std::uint32_t> ((std::uint32_t) patch);
    out.put<std::uint32_t> (platformLinux);
    out.put<std::uint32_t> (versionText);
    out.put<std::uint16_t> (0); // suite mask
    out.put<std::uint16_t> (0);
    out.putBytes (vendor, sizeof (vendor));
    out.put<std::uint32_t> (version);
    out.put<std::uint32_t> (features);
    out.put<std::uint32_t> (0);
    return { out.position() - start, start };
}

Location appendMiscInfo (Buffer& out)
{
    out.align();
    const auto start = out.position();
    out.put<std::uint32_t> (24);
    out.put<std::uint32_t> (1); // the process id is valid
    out.put<std::uint32_t> ((std::uint32_t) ::getpid());
    out.zeros (12);
    return { 24, start };
}
} // namespace

bool MinidumpWriter::write (const std::string& path, const std::vector<CapturedThread>& threads)
{
    try
    {
        Buffer out;
        std::vector<std::pair<std::uint32_t, Location>> streams;
        std::vector<std::pair<std::uint64_t, Location>> stackRanges;

        constexpr std::uint32_t maxStreams = 12;
        out.zeros (32 + 12 * maxStreams);

        streams.emplace_back (systemInfoStream, appendSystemInfo (out));
        streams.emplace_back (miscInfoStream, appendMiscInfo (out));
        streams.emplace_back (threadListStream, appendThreadList (out, threads, stackRanges));
        streams.emplace_back (moduleListStream, appendModuleList (out));
        streams.emplace_back (memoryListStream, appendMemoryList (out, stackRanges));

        // The process's own descriptions, as text (auxv in its binary form). The environment is
        // left out on purpose: it can hold secrets.
        const std::pair<std::uint32_t, const char*> files[] = {
            { linuxMaps, "/proc/self/maps" },     { linuxProcStatus, "/proc/self/status" },
            { linuxCommandLine, "/proc/self/cmdline" }, { linuxAuxv, "/proc/self/auxv" },
            { linuxCpuInfo, "/proc/cpuinfo" },    { linuxLsbRelease, "/etc/lsb-release" },
        };

        for (const auto& [type, file] : files)
        {
            const auto text = readWholeFile (file);
            if (! text.empty())
                streams.emplace_back (type, out.append (text.data(), text.size()));
        }

        out.patch<std::uint32_t> (0, signature);
        out.patch<std::uint32_t> (4, formatVersion);
        out.patch<std::uint32_t> (8, (std::uint32_t) streams.size());
        out.patch<std::uint32_t> (12, 32);
        out.patch<std::uint32_t> (20, (std::uint32_t) std::time (nullptr));

        for (std::size_t i = 0; i < streams.size(); ++i)
        {
            const auto at = 32 + 12 * (std::uint32_t) i;
            out.patch<std::uint32_t> (at, streams[i].first);
            out.patch<std::uint32_t> (at + 4, streams[i].second.size);
            out.patch<std::uint32_t> (at + 8, streams[i].second.rva);
        }

        const auto temporary = path + ".part";
        std::FILE* file = openPrivateFile (temporary, PrivateFileMode::replace);

        if (file == nullptr)
            return false;

        const bool written = std::fwrite (out.bytes.data(), 1, out.bytes.size(), file) == out.bytes.size();
        const bool closed = std::fclose (file) == 0;

        if (! written || ! closed || std::rename (temporary.c_str(), path.c_str()) != 0)
        {
            std::remove (temporary.c_str());
            return false;
        }

        return true;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace velt::core
