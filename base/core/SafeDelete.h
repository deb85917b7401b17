#pragma once

// Deletes a factory-made object through its virtual destructor and clears the pointer.
template <typename T>
void SafeDelete(T** object) {
    if (object && *object) {
        delete *object;
        *object = nullptr;
    }
}
