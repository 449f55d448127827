// Windows child processes: CreateProcessW without a console window, with
// anonymous pipes. Only the pipe ends meant for the child are inheritable,
// and each start names exactly those in its handle list, so a child started
// by another thread at the same moment never holds our pipes open.
// Anonymous pipes have no non-blocking mode: a read that must not wait asks
// PeekNamedPipe first and reads only what is there.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "device/process.h"
#include "model/system_error_win32.h"

namespace lumaro {

static_assert(std::is_same_v<ProcessId, DWORD>);

namespace {

// How often a wait for output looks at the pipe: anonymous pipes cannot be
// waited on.
constexpr std::chrono::milliseconds kPeekGap{1};

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// One argument as the C runtime's command-line parser will give it back:
// quoted when it holds blanks or quotes, with backslashes doubled only where
// they stand before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it) {
        size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

void close_handle(HANDLE& h) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
}

// A handle closed on every path unless released.
struct OwnedHandle {
    HANDLE h = nullptr;
    OwnedHandle() = default;
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { close_handle(h); }
    HANDLE release() {
        HANDLE r = h;
        h = nullptr;
        return r;
    }
};

// A pipe whose child end is inheritable and whose parent end is not.
void make_pipe(OwnedHandle& parent_end, OwnedHandle& child_end, bool child_reads) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &sa, 0)) throw_last_win32("pipe");
    parent_end.h = child_reads ? write : read;
    child_end.h = child_reads ? read : write;
    if (!::SetHandleInformation(parent_end.h, HANDLE_FLAG_INHERIT, 0)) throw_last_win32("pipe");
}

void open_null(OwnedHandle& handle, bool for_writing) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    handle.h = ::CreateFileW(L"NUL", for_writing ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &sa, OPEN_EXISTING, 0, nullptr);
    if (handle.h == INVALID_HANDLE_VALUE) {
        handle.h = nullptr;
        throw_last_win32("open NUL");
    }
}

// The attribute list that limits what the child inherits to handles.
struct InheritList {
    std::vector<char> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    std::vector<HANDLE> handles;

    explicit InheritList(std::vector<HANDLE> inherit) : handles(std::move(inherit)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            list = nullptr;
            throw_last_win32("process attributes");
        }
        if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                         handles.size() * sizeof(HANDLE), nullptr, nullptr))
            throw_last_win32("process attributes");
    }
    ~InheritList() {
        if (list) ::DeleteProcThreadAttributeList(list);
    }
};

// What a pipe has waiting: bytes, or none at its end or on an error.
struct Waiting {
    DWORD bytes = 0;
    bool ended = false;
};

Waiting peek(HANDLE pipe) {
    Waiting w;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &w.bytes, nullptr)) w.ended = true;
    return w;
}

std::string read_pipe(HANDLE pipe, size_t max, bool nonblocking) {
    if (pipe == nullptr || max == 0) return {};
    if (nonblocking) {
        Waiting w = peek(pipe);
        if (w.ended || w.bytes == 0) return {};
        max = std::min<size_t>(max, w.bytes);
    }
    std::string data(max, '\0');
    DWORD n = 0;
    if (!::ReadFile(pipe, data.data(), static_cast<DWORD>(max), &n, nullptr) || n == 0) return {};
    data.resize(n);
    return data;
}

bool wait_pipe(HANDLE pipe, std::chrono::milliseconds limit) {
    if (pipe == nullptr) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        Waiting w = peek(pipe);
        if (w.ended || w.bytes > 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPeekGap);
    }
}

}  // namespace

struct ChildProcess::Handles {
    HANDLE process = nullptr;
    DWORD pid = 0;
    HANDLE in = nullptr;   // our end of the child's standard input
    HANDLE out = nullptr;  // our end of its standard output
    HANDLE err = nullptr;  // our end of its piped error output
    bool nonblocking = false;
};

ChildProcess::ChildProcess(const ProcessOptions& options) : _h(std::make_unique<Handles>()) {
    OwnedHandle in, out, err;                    // our ends
    OwnedHandle child_in, child_out, child_err;  // the child's
    if (options.in == Stream::Pipe)
        make_pipe(in, child_in, true);
    else
        open_null(child_in, false);
    if (options.out == Stream::Pipe)
        make_pipe(out, child_out, false);
    else
        open_null(child_out, true);
    if (options.err == Stream::Pipe)
        make_pipe(err, child_err, false);
    else if (options.err == Stream::Null)
        open_null(child_err, true);

    std::vector<HANDLE> inherit{child_in.h, child_out.h};
    if (child_err.h) inherit.push_back(child_err.h);
    InheritList attributes(inherit);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_in.h;
    startup.StartupInfo.hStdOutput = child_out.h;
    // Merged error output is the very same pipe as standard output.
    startup.StartupInfo.hStdError = child_err.h ? child_err.h : child_out.h;
    startup.lpAttributeList = attributes.list;

    const std::wstring program = options.executable.wstring();
    std::wstring line;
    append_quoted(line, program);
    for (const std::string& arg : options.args) {
        line += L' ';
        append_quoted(line, widen(arg));
    }

    PROCESS_INFORMATION info{};
    // The program's own path, never a search: a file of the same name in the
    // current folder must not be started instead.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
                          nullptr, &startup.StartupInfo, &info))
        throw_last_win32("cannot start " + options.executable.string());
    ::CloseHandle(info.hThread);
    _h->process = info.hProcess;
    _h->pid = info.dwProcessId;
    _h->in = in.release();
    _h->out = out.release();
    _h->err = err.release();
    // The child's ends close here: our reads see the end of the output once
    // the child (and whatever it passed them on to) is gone.
}

ChildProcess::~ChildProcess() {
    close_handle(_h->in);
    close_handle(_h->out);
    close_handle(_h->err);
    kill();
    close_handle(_h->process);
}

ProcessId ChildProcess::pid() const { return _h->pid; }

bool ChildProcess::running() {
    if (_status || _h->process == nullptr) return false;
    if (::WaitForSingleObject(_h->process, 0) == WAIT_TIMEOUT) return true;
    DWORD code = 0;
    _status = ::GetExitCodeProcess(_h->process, &code) ? static_cast<int>(code) : -1;
    return false;
}

bool ChildProcess::wait_for(std::chrono::milliseconds limit) {
    if (!running()) return true;
    const DWORD ms = limit.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(limit.count(), INFINITE - 1));
    ::WaitForSingleObject(_h->process, ms);
    return !running();
}

int ChildProcess::wait() {
    if (running()) {
        ::WaitForSingleObject(_h->process, INFINITE);
        running();
    }
    return _status.value_or(-1);
}

void ChildProcess::kill() {
    if (!running()) return;
    // A process that ended by itself in the meantime keeps its own status.
    if (::TerminateProcess(_h->process, 1)) {
        ::WaitForSingleObject(_h->process, INFINITE);
        _status = -1;
    } else {
        wait();
    }
}

void ChildProcess::write_input(std::string_view text) {
    if (_h->in == nullptr) throw_win32(ERROR_INVALID_HANDLE, "write to child process");
    while (!text.empty()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 20));
        if (!::WriteFile(_h->in, text.data(), chunk, &n, nullptr)) throw_last_win32("write to child process");
        text.remove_prefix(n);
    }
}

void ChildProcess::close_input() { close_handle(_h->in); }

void ChildProcess::set_output_nonblocking() { _h->nonblocking = true; }

std::string ChildProcess::read_output(size_t max) { return read_pipe(_h->out, max, _h->nonblocking); }

std::string ChildProcess::read_error(size_t max) { return read_pipe(_h->err, max, _h->nonblocking); }

bool ChildProcess::wait_output(std::chrono::milliseconds limit) { return wait_pipe(_h->out, limit); }

bool ChildProcess::wait_error(std::chrono::milliseconds limit) { return wait_pipe(_h->err, limit); }

std::string ChildProcess::read_output_to_end() {
    std::string all;
    if (_h->out == nullptr) return all;
    char buffer[4096];
    DWORD n = 0;
    // A blocking read ends with ERROR_BROKEN_PIPE once every writer is gone.
    while (::ReadFile(_h->out, buffer, sizeof buffer, &n, nullptr)) all.append(buffer, n);
    return all;
}

}  // namespace lumaro
