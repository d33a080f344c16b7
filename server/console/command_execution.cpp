// Running console lines: splitting into pieces at ';' outside quotes, cutting
// a piece into a name and arguments, dispatching on what the name denotes, and
// the argument accessors that command handlers read.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "console_registry.h"

namespace {

// Double quotes are skipped along with spaces, so a leading quote never starts a name.
std::size_t SkipSpacesAndQuotes(std::string_view text, std::size_t position) {
    while (position < text.size() && (text[position] == ' ' || text[position] == '"')) {
        ++position;
    }
    return position;
}

// End of the piece starting at `start`: the first ';' outside double quotes,
// or the end of the text.
std::size_t PieceEnd(std::string_view text, std::size_t start) {
    bool quoted = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        // For example, in `echo "a;b"; x` the ';' between the quotes is skipped and the piece ends
        // at the one after the closing quote.
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == ';' && !quoted) return i;
    }
    return text.size();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWithComment(std::string_view text) { return text.substr(0, 2) == "//"; }

// Digits after an optional '-', stopping at the first other character;
// saturates instead of overflowing.
std::int32_t ParseInt(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    std::int64_t magnitude = 0;
    // Capping the magnitude at 2^31 keeps the product from overflowing and still lets
    // "-2147483648" reach INT32_MIN; a positive 2^31 is then clamped to INT32_MAX.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), kLimit);
    }
    // "12ab" gives 12 and a lone "-" gives 0, since parsing stops at the first non-digit.
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

// A decimal float: optional '-', digits, optional '.' and digits.
float ParseFloat(std::string_view text) {
    std::size_t end = 0;
    if (end < text.size() && text[end] == '-') ++end;
    while (end < text.size() && IsDigit(text[end])) ++end;
    if (end < text.size() && text[end] == '.') ++end;
    while (end < text.size() && IsDigit(text[end])) ++end;
    // Only the matched prefix reaches strtof, so "1.5e3" gives 1.5 and no exponent, hex or inf
    // form is read.
    const std::string number(text.substr(0, end));
    return std::strtof(number.c_str(), nullptr);
}

}  // namespace

ConVarType ConsoleRegistry::ClassifyArgument(std::string_view text) {
    // "-" and "7" count as Int, "3." and "-2.5" as Float, while "-.5", "1.2.3" and "abc" are
    // String.
    if (text.empty() || (text[0] != '-' && !IsDigit(text[0]))) return ConVarType::String;
    if (text.size() == 1) return ConVarType::Int;
    bool dot = false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '.') {
            if (dot || (i == 1 && text[0] == '-')) return ConVarType::String;
            dot = true;
        } else if (!IsDigit(text[i])) {
            return ConVarType::String;
        }
    }
    return dot ? ConVarType::Float : ConVarType::Int;
}

void ConsoleRegistry::ExecuteLine(std::string_view text) {
    // An alias or cfg file that runs itself would nest without end: past the
    // limit the whole outermost line is abandoned.
    if (nestingAborted_) return;
    // Once the limit is hit, nestingAborted_ makes every enclosing ExecuteLine return and stop its
    // loop, and the outermost call clears it when the depth returns to 0.
    if (nestingDepth_ >= kNestingLimit) {
        nestingAborted_ = true;
        Print("Commands nested more than %d deep (an alias or cfg file running itself?); "
              "the rest of the line is not run.",
              kNestingLimit);
        return;
    }
    BusyScope busy(*this);
    ++nestingDepth_;

    const std::string line(text);  // the caller's text may change while we run
    std::size_t position = SkipSpacesAndQuotes(line, 0);
    // A line that begins with // after any leading spaces or quotes runs nothing.
    if (position < line.size() && !StartsWithComment(std::string_view(line).substr(position))) {
        while (position < line.size() && !nestingAborted_) {
            const std::size_t end = PieceEnd(line, position);
            // piece_ holds the current piece for ArgsAsString while handlers run, and is cleared
            // before the next piece.
            piece_ = line.substr(position, end - position);
            const bool comment = ExecutePiece(std::string(piece_));
            piece_.clear();
            // Stepping past the ';' starts the next piece; at the end of the line this moves past
            // size and ends the loop.
            position = end + 1;
            // In `echo a; echo // x; echo b` the second piece starts a comment, so "echo b" is
            // never run.
            if (comment) break;
        }
    }

    if (--nestingDepth_ == 0) nestingAborted_ = false;
}

bool ConsoleRegistry::ExecutePiece(const std::string& piece) {
    const std::size_t nameStart = SkipSpacesAndQuotes(piece, 0);
    std::size_t nameEnd = piece.find(' ', nameStart);
    // The name runs to the first space, so an unknown name reports an error and returns false,
    // letting later pieces still run.
    if (nameEnd == std::string::npos) nameEnd = piece.size();
    const std::string name = piece.substr(nameStart, nameEnd - nameStart);
    if (name.empty()) return false;

    const auto index = FindEntry(name);
    if (!index) {
        Print("Unknown command \"%s\"", name.c_str());
        return false;
    }

    argv_.assign(1, name);
    argsOffset_ = 0;
    bool comment = false;
    std::size_t i = nameEnd + 1;
    // At most kArgumentLimit arguments are kept after the name, and further words are dropped.
    while (i < piece.size() && argv_.size() <= kArgumentLimit) {
        if (piece[i] == ' ') {
            ++i;
            continue;
        }
        const bool quoted = piece[i] == '"';
        const std::size_t start = quoted ? i + 1 : i;
        // A quoted argument runs to the next quote, and an unclosed quote takes the rest of the
        // piece.
        std::size_t end = piece.find(quoted ? '"' : ' ', start);
        if (end == std::string::npos) end = piece.size();
        const std::string_view argument = std::string_view(piece).substr(start, end - start);
        if (argv_.size() == 1) {
            // Only a first argument can start a comment.
            if (StartsWithComment(argument)) {
                comment = true;
                break;
            }
            // ArgsAsString starts at the first argument, just after its opening quote when it is
            // quoted.
            argsOffset_ = start;
        }
        argv_.emplace_back(argument);
        i = quoted ? end + 1 : end;
    }
    argCount_ = static_cast<std::uint8_t>(argv_.size() - 1);

    RegistryEntry& entry = entries_[*index];
    switch (entry.kind) {
        case SymbolKind::Alias: {
            // Copied: the alias may be redefined or replaced while it runs.
            const std::string aliasText = static_cast<ConAlias&>(*entry.symbols.front()).Text();
            ExecuteLine(aliasText);
            break;
        }
        case SymbolKind::ConCommand: RunCommands(*index); break;
        case SymbolKind::ConVar: {
            auto& var = static_cast<ConVar&>(*entry.symbols.front());
            if (argCount_ == 0) {
                // A convar named with no arguments prints its description instead of being
                // changed.
                PrintText(Describe(entry));
            } else {
                AssignFromArguments(var);
            }
            break;
        }
    }
    // The state is cleared after dispatch so a later handler never sees this piece's arguments.
    ClearExecutionState();
    return comment;
}

void ConsoleRegistry::RunCommands(std::size_t entryIndex) {
    // Handlers may register or remove commands (even themselves); run the
    // commands present now, skipping any that an earlier one removed.
    std::vector<ConCommand*> commands;
    for (const auto& symbol : entries_[entryIndex].symbols) {
        commands.push_back(static_cast<ConCommand*>(symbol.get()));
    }
    // argCount_ is copied because a handler that runs lines, such as exec, resets argCount_ before
    // the next handler in the list would read it.
    const std::uint8_t argCount = argCount_;
    for (ConCommand* command : commands) {
        // A command removed by an earlier handler in this list is skipped rather than called.
        if (IsRegistered(command)) command->Handler()(this, argCount);
    }
}

void ConsoleRegistry::AssignFromArguments(ConVar& var) {
    // A refused value is silent.
    if (argCount_ >= 2) {
        // Two or more arguments are stored together as one string, so `name a b` sets "a b".
        var.SetString(ArgsAsString().value_or(std::string()));
        return;
    }
    // A single argument is typed by its form: "12" calls SetInt, "1.5" calls SetFloat and "abc"
    // calls SetString.
    switch (ClassifyArgument(argv_[1])) {
        case ConVarType::String: var.SetString(argv_[1]); break;
        case ConVarType::Int: var.SetInt(ParseInt(argv_[1])); break;
        case ConVarType::Float: var.SetFloat(ParseFloat(argv_[1])); break;
    }
}

void ConsoleRegistry::ClearExecutionState() {
    argv_.clear();
    argsOffset_ = 0;
    argCount_ = 0;
}

std::optional<std::string> ConsoleRegistry::ArgString(unsigned index) const {
    // Index 0 returns the command name, and an index past argCount_ returns nothing.
    if (argv_.empty() || index > argCount_) return std::nullopt;
    return argv_[index];
}

std::optional<ConVarType> ConsoleRegistry::ArgType(unsigned index) const {
    // With no arguments this returns nothing, even for index 0.
    if (argCount_ == 0 || index > argCount_) return std::nullopt;
    return ClassifyArgument(argv_[index]);
}

std::optional<std::int32_t> ConsoleRegistry::ArgInt(unsigned index) const {
    if (argv_.empty() || index > argCount_) return std::nullopt;
    const auto type = ArgType(index);
    // An argument of another form gives nothing instead of a converted value, so ArgInt on "1.5"
    // or "abc" is empty.
    if (type && *type != ConVarType::Int) return std::nullopt;
    return ParseInt(argv_[index]);
}

std::optional<float> ConsoleRegistry::ArgFloat(unsigned index) const {
    if (argv_.empty() || index > argCount_) return std::nullopt;
    const auto type = ArgType(index);
    if (type && *type != ConVarType::Float) return std::nullopt;
    return ParseFloat(argv_[index]);
}

std::optional<std::string> ConsoleRegistry::ArgsAsString() const {
    // The offset check guards a piece_ that has been cleared or shortened since the arguments were
    // parsed.
    if (argCount_ == 0 || argsOffset_ > piece_.size()) return std::nullopt;
    return piece_.substr(argsOffset_);
}

std::string ConsoleRegistry::MaskSecretArguments(std::string_view line) const {
    std::string masked;
    std::size_t position = 0;
    // Using <= lets an empty line or a trailing ';' still produce a final empty piece, so the ';'
    // separators are put back exactly.
    while (position <= line.size()) {
        const std::size_t end = PieceEnd(line, position);
        const std::string_view piece = line.substr(position, end - position);
        const std::size_t nameStart = SkipSpacesAndQuotes(piece, 0);
        const std::size_t nameEnd = std::min(piece.find(' ', nameStart), piece.size());
        const ConVar* var = FindConVarByName(piece.substr(nameStart, nameEnd - nameStart));
        const bool hidesValue = var != nullptr && var->IsSecret() &&
                                piece.find_first_not_of(' ', nameEnd) != std::string_view::npos;
        if (hidesValue) {
            // Leading spaces and the name are kept, and everything after the name becomes one
            // space and kSecretMask.
            masked.append(piece.substr(0, nameEnd)).append(" ").append(kSecretMask);
        } else {
            masked.append(piece);
        }
        if (end == line.size()) break;
        masked.push_back(';');
        position = end + 1;
    }
    return masked;
}
