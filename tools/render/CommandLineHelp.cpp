/*
 * Keeps the wording for the velt-render command line in constant tables and lays it out twice:
 * helpText() as plain text in fixed columns, manualPage() as man(7) markup. Both walk the
 * synopsis, description, option and status tables, while the summary, files and examples go into
 * the manual page alone. The tables hold plain text; roff() escapes it on its way into the page,
 * and optionHead() joins an option with its argument for both. Nothing is kept between calls.
 */
#include "CommandLineHelp.h"

#include <vector>

namespace velt::render
{

namespace
{
struct Option
{
    const char* names;      ///< "--gain" or "--help, --version"
    const char* argument;   ///< "DB", or empty
    const char* text;
};

const char* const synopsis[] { "IN OUT [options]", "-o OUTDIR IN... [options]", "--demo [DIR]" };

const char* const summary = "limit audio files with the VeltLimiter plug-in";

// One element is one paragraph. Adjacent literals join into one string, so the comma after a
// paragraph is what separates it from the next, and a piece that is continued must end in a space.
const char* const description[] {
    "Limits the audio file IN with the VeltLimiter plug-in and writes OUT (WAV, AIFF or FLAC, chosen by its "
    "extension), aligned with IN sample for sample, then prints a report.",
    "With -o, limits every IN into the folder OUTDIR under its own name, several at once.",
};

// Rows are printed in this order. An option without an argument needs an empty string there, not a
// null pointer, because optionHead() reads its first character.
const Option options[] {
    { "--preset", "NAME", "a factory or user preset" },
    { "--preset-file", "FILE", "a .veltpreset file" },
    { "--gain", "DB", "input gain (0 to 24 dB)" },
    { "--ceiling", "DB", "output ceiling (-24 to -0.1 dB)" },
    { "--release", "MS", "release time (10 to 1000 ms)" },
    { "--true-peak", "on|off", "true-peak limiting" },
    { "--true-peak-mode", "estimate|oversampled", "how true peak is found (default oversampled; estimate: as 1.0)" },
    { "--target-lufs", "LUFS", "choose the input gain so that the output has this integrated loudness" },
    { "--max-true-peak", "DBTP", "lower the ceiling until the output's true peak is at most this" },
    { "--bits", "16|24|32", "output bit depth, 32 is float (default: as the input)" },
    { "--dither", "none|tpdf", "dither for integer output (default: tpdf below 24 bits)" },
    { "--block", "N", "block size handed to the plug-in (default 512)" },
    { "--jobs", "N", "files rendered at once with -o (default: one per core)" },
    { "--plugin", "PATH", "another VST3 bundle" },
    { "--json", "", "print the report as JSON" },
    { "--plot", "FILE.png", "draw levels and gain reduction over time" },
    { "--force", "", "replace outputs that exist" },
    { "--demo", "[DIR]", "limit a built-in drum and bass loop into DIR" },
    { "--help, --version", "", "print this help, or the version" },
};

struct Status
{
    // Text rather than a number, because a row can stand for a range: 128+N gives 130 for SIGINT,
    // which is signal 2.
    const char* code;
    const char* text;
};

const Status statuses[] {
    { "0", "every file was rendered" },
    { "1", "a file could not be read, rendered or written (the others of a batch are rendered)" },
    { "2", "the command line does not make sense" },
    { "128+N", "stopped by signal N (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP); finished files stay" },
};

const char* const files[][2] {
    { "~/.config/Velt Audio/VeltLimiter/Presets", "the user presets that --preset finds, saved by the plug-in's editor" },
    { "~/.vst3/VeltLimiter.vst3, /usr/local/lib/vst3/VeltLimiter.vst3, /usr/lib/vst3/VeltLimiter.vst3",
      "the plug-in that renders: the first of them that exists, unless --plugin names another" },
    { "OUT_tempNNNNNNNN", "where the file system has no unnamed files, the temporary file beside each output while it "
                          "is written (elsewhere the file has no name until it is complete); it takes the output's name "
                          "only when complete, and goes if the run fails or is stopped" },
};

const char* const examples[][2] {
    { "velt-render mix.wav mix-limited.wav --preset \"Master - Streaming -1 dBTP\"", "a master for streaming" },
    { "velt-render drums.flac drums-out.flac --gain 6 --ceiling -0.5 --release 40 --plot drums.png",
      "values of one's own, and a picture of what the limiter did" },
    { "velt-render -o masters --target-lufs -14 --max-true-peak -1 *.wav", "a folder of files delivered at -14 LUFS and -1 dBTP" },
    { "velt-render --demo demo", "the built-in demo into the folder demo" },
};

// Column where the option texts start, counting the two leading spaces. A head of up to 23
// characters leaves at least one space before its text.
constexpr int optionColumn = 24;

juce::String optionHead (const Option& option)
{
    return juce::String (option.names) + (option.argument[0] != 0 ? " " + juce::String (option.argument) : juce::String());
}

/** Escapes text for man(7): backslashes, and hyphens, which are minus signs in options. */
juce::String roff (const juce::String& text)
{
    // Backslashes go first: the other way round, the backslash just put before a hyphen would
    // itself be escaped. So "a\b-c" becomes "a\eb\-c".
    auto escaped = text.replace ("\\", "\\e").replace ("-", "\\-");
    // A line that starts with a dot or an apostrophe would be read as a request.
    if (escaped.startsWithChar ('.') || escaped.startsWithChar ('\''))
        escaped = "\\&" + escaped;
    return escaped;
}
} // namespace

juce::String CommandLineHelp::helpText()
{
    juce::String text;

    for (size_t i = 0; i < std::size (synopsis); ++i)
        text << (i == 0 ? "usage: " : "       ") << "velt-render " << synopsis[i] << "\n";

    text << "\n";
    for (const auto* paragraph : description)
    {
        // Wrapped at 96 columns, at spaces.
        juce::String line;
        for (const auto& word : juce::StringArray::fromTokens (paragraph, " ", {}))
        {
            // With 90 characters on the line, a word of 5 still fits (90 + 1 + 5 = 96) and one of
            // 6 starts a new line. Words are not split, so one longer than 96 gets a line to
            // itself.
            if (line.isNotEmpty() && line.length() + 1 + word.length() > 96)
            {
                text << line << "\n";
                line.clear();
            }
            line << (line.isEmpty() ? "" : " ") << word;
        }
        text << line << "\n";
    }

    text << "\noptions:\n";
    for (const auto& option : options)
    {
        const auto head = "  " + optionHead (option);
        // "  --gain DB" has 11 characters and is padded to 24; "  --true-peak-mode
        // estimate|oversampled" has 39, so its text moves to the next line, under the same column.
        if (head.length() + 1 > optionColumn)
            text << head << "\n" << juce::String::repeatedString (" ", optionColumn) << option.text << "\n";
        else
            text << head.paddedRight (' ', optionColumn) << option.text << "\n";
    }

    text << "\nexit status:\n";
    for (const auto& status : statuses)
        text << "  " << juce::String (status.code).paddedRight (' ', 8) << status.text << "\n";

    return text;
}

juce::String CommandLineHelp::manualPage (const juce::String& version, const juce::String& date)
{
    juce::String page;
    // Date and version stand between double quotes, which roff() does not escape, so they must not
    // contain any. The NAME line keeps the form "name \- summary", which whatis and apropos read.
    page << ".TH VELT\\-RENDER 1 \"" << roff (date) << "\" \"velt\\-render " << roff (version) << "\" \"User Commands\"\n"
         << ".SH NAME\nvelt\\-render \\- " << roff (summary) << "\n"
         << ".SH SYNOPSIS\n";

    // man fills lines, so the bold name and the rest of the form run together, and .br ends the
    // line; without it the forms would flow into one another.
    for (const auto* line : synopsis)
        page << ".B velt\\-render\n" << roff (line) << "\n.br\n";

    page << ".SH DESCRIPTION\n";
    for (const auto* paragraph : description)
        page << roff (paragraph) << "\n.PP\n";

    page << ".SH OPTIONS\n";
    for (const auto& option : options)
        page << ".TP\n.B " << roff (optionHead (option)) << "\n" << roff (option.text) << "\n";

    page << ".SH EXIT STATUS\n";
    for (const auto& status : statuses)
        page << ".TP\n.B " << roff (status.code) << "\n" << roff (status.text) << "\n";

    page << ".SH FILES\n";
    for (const auto& file : files)
        page << ".TP\n.I " << roff (file[0]) << "\n" << roff (file[1]) << "\n";

    page << ".SH EXAMPLES\n";
    // .nf stops the filling, so a command stays on one line as written.
    for (const auto& example : examples)
        page << roff (example[1]) << ":\n.PP\n.RS\n.nf\n" << roff (example[0]) << "\n.fi\n.RE\n.PP\n";

    page << ".SH SEE ALSO\nThe plug-ins' documentation in /usr/share/doc/velt\\-audio, and README.md in the source.\n";
    return page;
}

} // namespace velt::render
