/*
 * Owns one zero-filled heap byte array, freed on each reallocation and at destruction.
 */
#include "agent/dataservice/ByteBuffer.h"

CByteBuffer::CByteBuffer(size_t size) { Allocate(size); }

CByteBuffer::~CByteBuffer() { delete[] m_data; }

void CByteBuffer::Allocate(size_t size) {
    delete[] m_data;
    m_data = nullptr;
    if (size > 0) m_data = new BYTE[size]();
}
