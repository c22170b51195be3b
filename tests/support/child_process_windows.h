/*
 * Builds one command line and one environment block from the lists of strings, starts the program
 * on them and waits for its exit code. Text is taken as UTF-8 and widened before it reaches the
 * system. spawnProcess hands its caller an open process handle, and waitForProcess closes it, so
 * each process is waited for once. Unlike a fork, a program that cannot be started makes
 * spawnProcess itself throw.
 */
#pragma once

// The Windows form of the child processes (see child_process.h): the same
// program, arguments, working directory, environment and redirections
// through CreateProcessW.

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

namespace kwz::test {

using ProcessId = HANDLE;

inline std::vector<std::string> ownEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = _environ; *variable; ++variable) variables.emplace_back(*variable);
    return variables;
}

// Windows spells a variable's name in any case.
inline bool sameVariableName(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal takes no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

inline std::wstring wideText(const std::string& text) {
    // MultiByteToWideChar fails on a length of zero, so empty text returns early. The first call
    // below only measures; with an explicit length, no terminator is counted.
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// A new directory under parent with an 8.3 name.
inline std::filesystem::path makeScratchDirectory(const std::filesystem::path& parent) {
    std::random_device seed;
    std::mt19937 pick(seed());
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "kw";
        // The -1 leaves out the literal's terminating null, so only the 36 letters and digits are
        // picked.
        for (int i = 0; i < 6; ++i) name += letters[pick() % (sizeof letters - 1)];
        std::error_code error;
        // create_directory returns false for a name already taken as well as on an error; either
        // way another name is tried.
        if (std::filesystem::create_directory(parent / name, error)) return parent / name;
    }
    throw std::runtime_error("no scratch directory could be made");
}

// One argument as the C runtime of the child splits its command line:
// quoted when it holds a space or a quote, backslashes before a quote doubled.
inline std::wstring quotedArgument(const std::wstring& argument) {
    // An empty argument also gets quotes, since without them it would vanish from the command
    // line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows whether they need doubling.
        // Before a quote, n of them become 2n + 1, the last escaping the quote: one backslash and
        // a quote come out as three backslashes and a quote. Before other characters they stay as
        // they are.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Backslashes at the end stand before the closing quote, so they are doubled to keep it from
    // being escaped: a path ending in one ends in two.
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

inline HANDLE inheritableFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    // The TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline ProcessId spawnProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    std::wstring commandLine;
    for (const auto& argument : argv)
        commandLine += (commandLine.empty() ? L"" : L" ") + quotedArgument(wideText(argument));
    std::wstring environment;
    if (options.environment) {
        // Each variable ends in a null and one more null ends the block, as CreateProcessW
        // expects; the wide characters need CREATE_UNICODE_ENVIRONMENT below.
        for (const auto& variable : *options.environment) environment += wideText(variable) + L'\0';
        environment += L'\0';
    }
    HANDLE in = inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritableFile(options.outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritableFile(options.errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION started{};
    const std::wstring workingDir = options.workingDir.wstring();
    // The process is created only if all three files opened. The command line is passed as a
    // writable buffer because CreateProcessW may change it, and the program's name is taken from
    // its first argument.
    const bool ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                    CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                   options.environment ? environment.data() : nullptr,
                                   workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &started);
    // The child holds its own inherited copies, so the parent's are closed whether or not the
    // start succeeded.
    for (HANDLE h : {in, out, err}) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (!ok) throw std::runtime_error("CreateProcessW failed for " + argv.front());
    CloseHandle(started.hThread);
    return started.hProcess;
}

// Waits for the process; one still running after `allowed` is ended and
// reported as hung, so that a hanging program fails its test instead of
// hanging the suite.
inline ProcessResult waitForProcess(ProcessId process, std::optional<std::chrono::seconds> allowed = std::nullopt) {
    ProcessResult result;
    // The wait is in milliseconds: 5 seconds allowed becomes 5000.
    const DWORD wait = allowed ? static_cast<DWORD>(allowed->count() * 1000) : INFINITE;
    if (WaitForSingleObject(process, wait) == WAIT_TIMEOUT) {
        TerminateProcess(process, 137);
        // TerminateProcess returns before the process has ended, so this second wait makes sure it
        // is gone before the caller goes on.
        WaitForSingleObject(process, INFINITE);
        result.hung = true;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    // A hung process reports -1, not the code given to TerminateProcess; signal stays 0 here.
    result.exitStatus = result.hung ? -1 : static_cast<int>(code);
    return result;
}

}  // namespace kwz::test
