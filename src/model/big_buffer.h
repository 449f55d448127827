#pragma once
// Memory for the large buffers of a chip load: the deciphered text and the
// document's values and strings. Buffers of a few megabytes come straight from
// the kernel, asked for as huge pages: on a virtual machine each page fault
// costs microseconds, and a 20 MB description would otherwise take tens of
// thousands of them. Smaller ones come from the heap.
#include <cstddef>

namespace lumaro {

// Asks for huge pages on the 2 MB-aligned part of memory someone else
// allocated (the parser's own working buffers); only a hint.
void hint_huge_pages(void* start, size_t bytes);

class BigBuffer {
public:
    BigBuffer() = default;
    explicit BigBuffer(size_t bytes);
    BigBuffer(BigBuffer&& other) noexcept;
    BigBuffer& operator=(BigBuffer&& other) noexcept;
    BigBuffer(const BigBuffer&) = delete;
    BigBuffer& operator=(const BigBuffer&) = delete;
    ~BigBuffer();

    char* data() const { return _data; }

private:
    void release();

    char* _data = nullptr;
    size_t _mapped = 0;  // length of the mapping; 0 for heap memory
};

}  // namespace lumaro
