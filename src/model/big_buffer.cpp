#include "model/big_buffer.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <cstdint>
#include <new>
#include <utility>

namespace lumaro {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}

// Windows gives large pages only to a process holding a privilege that users
// do not have: its buffers all come from the heap, and the hint does nothing.
#ifdef _WIN32
void hint_huge_pages(void*, size_t) {}
#else
void hint_huge_pages(void* start, size_t bytes) {
    const auto begin = reinterpret_cast<uintptr_t>(start);
    const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
#endif

BigBuffer::BigBuffer(size_t bytes) {
#ifndef _WIN32
    if (bytes >= 2 * kHugePage) {
        const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        // One huge page more than needed, so that the start can be aligned.
        void* p = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            const auto start = reinterpret_cast<uintptr_t>(p);
            const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
            const size_t head = aligned - start;
            if (head) ::munmap(p, head);
            if (kHugePage - head) ::munmap(reinterpret_cast<char*>(aligned) + length, kHugePage - head);
            // Only a hint: without huge pages the mapping works as well.
            hint_huge_pages(reinterpret_cast<void*>(aligned), length);
            _data = reinterpret_cast<char*>(aligned);
            _mapped = length;
            return;
        }
    }
#endif
    _data = static_cast<char*>(::operator new(bytes == 0 ? 1 : bytes));
}

BigBuffer::BigBuffer(BigBuffer&& other) noexcept
    : _data(std::exchange(other._data, nullptr)), _mapped(std::exchange(other._mapped, 0)) {}

BigBuffer& BigBuffer::operator=(BigBuffer&& other) noexcept {
    if (this != &other) {
        release();
        _data = std::exchange(other._data, nullptr);
        _mapped = std::exchange(other._mapped, 0);
    }
    return *this;
}

BigBuffer::~BigBuffer() { release(); }

void BigBuffer::release() {
    if (!_data) return;
#ifndef _WIN32
    if (_mapped) ::munmap(_data, _mapped);
    else
#endif
        ::operator delete(_data);
    _data = nullptr;
    _mapped = 0;
}

}  // namespace lumaro
