// Windows child processes: CreateProcessW without a console window, with
// anonymous pipes. Only the pipe ends meant for the child are inheritable,
// and each start names exactly those in its handle list, so a child started
// by another thread at the same moment never holds our pipes open.
// The child's output comes through a named pipe whose end is ours alone and
// opened for overlapped reads: a one-byte read stays pending, and its event
// is what a wait for output waits on (anonymous pipes cannot be waited on).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "device/process.h"
#include "model/system_error_win32.h"

namespace lumaro {

static_assert(std::is_same_v<ProcessId, DWORD>);

namespace {

constexpr DWORD kPipeBuffer = 64 * 1024;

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

// The child's input: an anonymous pipe whose child end is inheritable and
// whose end (for writing) is ours alone.
void make_input_pipe(OwnedHandle& parent_end, OwnedHandle& child_end) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &sa, 0)) throw_last_win32("pipe");
    parent_end.h = write;
    child_end.h = read;
    if (!::SetHandleInformation(parent_end.h, HANDLE_FLAG_INHERIT, 0)) throw_last_win32("pipe");
}

// An output pipe: our end a named pipe opened for overlapped reads, under a
// name nobody else can have taken first; the child's end an inheritable
// ordinary file handle for writing.
void make_output_pipe(OwnedHandle& parent_end, OwnedHandle& child_end) {
    static std::atomic<unsigned> count{0};
    const std::wstring name = L"\\\\.\\pipe\\lumaro-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(count++) + L"-" + std::to_wstring(::GetTickCount64());
    parent_end.h = ::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBuffer, kPipeBuffer, 0,
        nullptr);
    if (parent_end.h == INVALID_HANDLE_VALUE) {
        parent_end.h = nullptr;
        throw_last_win32("pipe");
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    child_end.h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (child_end.h == INVALID_HANDLE_VALUE) {
        child_end.h = nullptr;
        throw_last_win32("pipe");
    }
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

// Our end of one of the child's output pipes. One byte is always asked for
// ahead (an overlapped read), so that its event says when output has come;
// the rest of what has come is then read at once.
class OutputPipe {
public:
    explicit OutputPipe(HANDLE pipe) : _pipe(pipe), _event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!_event) {
            ::CloseHandle(_pipe);
            throw_last_win32("pipe event");
        }
        _ahead.hEvent = _event;
    }
    ~OutputPipe() {
        if (_pending) {
            // The read must be over before its buffer and event go.
            DWORD n = 0;
            ::CancelIoEx(_pipe, &_ahead);
            ::GetOverlappedResult(_pipe, &_ahead, &n, TRUE);
        }
        ::CloseHandle(_event);
        ::CloseHandle(_pipe);
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    // Up to max bytes of what has come; with wait, waits for something
    // first. Empty at the end of the output (or, without wait, when nothing
    // has come).
    std::string read(size_t max, bool wait) {
        if (max == 0 || !await(wait ? INFINITE : 0) || !_have_byte) return {};
        std::string data(1, _byte);
        _have_byte = false;
        DWORD waiting = 0;
        if (max > 1 && ::PeekNamedPipe(_pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            std::string rest(std::min<size_t>(max - 1, waiting), '\0');
            OVERLAPPED now{};
            now.hEvent = _event;
            DWORD n = 0;
            // The bytes are there: the read ends at once.
            if ((::ReadFile(_pipe, rest.data(), static_cast<DWORD>(rest.size()), &n, &now) ||
                 ::GetLastError() == ERROR_IO_PENDING) &&
                ::GetOverlappedResult(_pipe, &now, &n, TRUE))
                data.append(rest.data(), n);
        }
        return data;
    }
    // True once something has come or the output has ended, within limit.
    bool wait_for(std::chrono::milliseconds limit) {
        const auto ms = static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, INFINITE - 1));
        return await(ms);
    }

private:
    // Waits at most ms for the byte asked ahead (asking for it first when
    // needed). True when it came or the output ended.
    bool await(DWORD ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (_have_byte || _ended) return true;
            if (!_pending) {
                ::ResetEvent(_event);
                DWORD n = 0;
                if (::ReadFile(_pipe, &_byte, 1, &n, &_ahead)) {
                    settle(true, n);
                    continue;
                }
                if (::GetLastError() != ERROR_IO_PENDING) {
                    _ended = true;  // broken: every writer has gone
                    continue;
                }
                _pending = true;
            }
            DWORD left = INFINITE;
            if (ms != INFINITE) {
                const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                left = static_cast<DWORD>(std::max<long long>(rest.count(), 0));
            }
            if (::WaitForSingleObject(_event, left) != WAIT_OBJECT_0) return false;
            DWORD n = 0;
            const bool ok = ::GetOverlappedResult(_pipe, &_ahead, &n, FALSE);
            _pending = false;
            settle(ok, n);
        }
    }
    void settle(bool ok, DWORD n) {
        if (ok && n == 1)
            _have_byte = true;
        else if (!ok)
            _ended = true;
        // ok with no byte: a writer's empty write; the wait asks again.
    }

    HANDLE _pipe;
    HANDLE _event;
    OVERLAPPED _ahead{};
    char _byte = 0;
    bool _pending = false;    // the read ahead is under way
    bool _have_byte = false;  // it brought _byte
    bool _ended = false;
};

}  // namespace

struct ChildProcess::Handles {
    HANDLE process = nullptr;
    DWORD pid = 0;
    HANDLE in = nullptr;   // our end of the child's standard input
    std::unique_ptr<OutputPipe> out;  // its standard output
    std::unique_ptr<OutputPipe> err;  // its piped error output
    bool nonblocking = false;
};

ChildProcess::ChildProcess(const ProcessOptions& options) : _h(std::make_unique<Handles>()) {
    OwnedHandle in, out, err;                    // our ends
    OwnedHandle child_in, child_out, child_err;  // the child's
    if (options.in == Stream::Pipe)
        make_input_pipe(in, child_in);
    else
        open_null(child_in, false);
    if (options.out == Stream::Pipe)
        make_output_pipe(out, child_out);
    else
        open_null(child_out, true);
    if (options.err == Stream::Pipe)
        make_output_pipe(err, child_err);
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
    if (out.h) _h->out = std::make_unique<OutputPipe>(out.release());
    if (err.h) _h->err = std::make_unique<OutputPipe>(err.release());
    // The child's ends close here: our reads see the end of the output once
    // the child (and whatever it passed them on to) is gone.
}

ChildProcess::~ChildProcess() {
    close_handle(_h->in);
    _h->out.reset();
    _h->err.reset();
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

std::string ChildProcess::read_output(size_t max) { return _h->out ? _h->out->read(max, !_h->nonblocking) : ""; }

std::string ChildProcess::read_error(size_t max) { return _h->err ? _h->err->read(max, !_h->nonblocking) : ""; }

bool ChildProcess::wait_output(std::chrono::milliseconds limit) { return _h->out && _h->out->wait_for(limit); }

bool ChildProcess::wait_error(std::chrono::milliseconds limit) { return _h->err && _h->err->wait_for(limit); }

std::string ChildProcess::read_output_to_end() {
    std::string all;
    if (!_h->out) return all;
    for (std::string piece; !(piece = _h->out->read(kPipeBuffer, true)).empty();) all += piece;
    return all;
}

}  // namespace lumaro
