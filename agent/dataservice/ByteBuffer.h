#pragma once
#include <windows.h>

#include <cstddef>

// A zero-filled byte array. It does not record its size: its user keeps it.
class CByteBuffer {
public:
    explicit CByteBuffer(size_t size = 0);
    virtual ~CByteBuffer();
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;

    // Frees the previous array, then allocates size zeroed bytes (none for 0).
    void Allocate(size_t size);
    BYTE* GetData() const { return m_data; }
    BYTE* GetDataAt(size_t offset) const { return m_data ? m_data + offset : nullptr; }

private:
    BYTE* m_data = nullptr;
};
