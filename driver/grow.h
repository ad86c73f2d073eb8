#pragma once
// Growable list: an ordered array of item slots, 1024 at first, doubling whenever an item
// arrives at a full list. The list owns its items (std::unique_ptr); growRemove hands a
// removed item back to the caller.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "driver/diagnostics.h"

namespace varnelo {

inline constexpr int32_t GROW_INITIAL_CAPACITY = 1024;

template <typename T>
struct GrowList {
    int32_t capacity = 0;                   // slots allocated in items
    int32_t size = 0;                       // items held, in slots 0 to size - 1
    std::vector<std::unique_ptr<T>> items;  // items.size() == capacity
};

template <typename T>
std::unique_ptr<GrowList<T>> growCreate() {
    auto list = std::make_unique<GrowList<T>>();
    list->capacity = GROW_INITIAL_CAPACITY;
    list->items.resize(GROW_INITIAL_CAPACITY);
    return list;
}

template <typename T>
void growMakeRoom(GrowList<T>& theList) {
    if (theList.size < theList.capacity) return;
    if (theList.capacity > INT32_MAX / 2) internalError("grow", "theList->capacity <= INT32_MAX / 2");
    theList.capacity *= 2;
    theList.items.resize(static_cast<size_t>(theList.capacity));
}

// Stores item at index size and returns that index.
template <typename T>
int32_t growAppend(GrowList<T>& theList, std::unique_ptr<T> item) {
    growMakeRoom(theList);
    theList.items[static_cast<size_t>(theList.size)] = std::move(item);
    return theList.size++;
}

// Items at index and after move up one slot; item lands at index. Returns index.
template <typename T>
int32_t growInsert(GrowList<T>& theList, int32_t index, std::unique_ptr<T> item) {
    if (index < 0 || index > theList.size) internalError("grow", "index <= theList->size");
    growMakeRoom(theList);
    auto first = theList.items.begin() + index;
    std::move_backward(first, theList.items.begin() + theList.size, theList.items.begin() + theList.size + 1);
    *first = std::move(item);
    ++theList.size;
    return index;
}

// Takes the item at index out; the items behind it move down one slot.
template <typename T>
std::unique_ptr<T> growRemove(GrowList<T>& theList, int32_t index) {
    if (index < 0 || index >= theList.size) internalError("grow", "index < theList->size");
    auto first = theList.items.begin() + index;
    std::unique_ptr<T> item = std::move(*first);
    std::move(first + 1, theList.items.begin() + theList.size, first);
    --theList.size;
    theList.items[static_cast<size_t>(theList.size)].reset();
    return item;
}

template <typename T>
T* growGet(const GrowList<T>& theList, int32_t index) {
    if (index < 0 || index >= theList.size) internalError("grow", "index < theList->size");
    return theList.items[static_cast<size_t>(index)].get();
}

}  // namespace varnelo
