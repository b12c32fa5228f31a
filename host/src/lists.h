// Small helpers for the host's lists of objects.
#pragma once

#include <algorithm>

namespace host::lists {

// Takes one `item` out of `list`. The ends are tried first: an owner frees its components last
// first, a form reader's work is undone in reverse, so those removals take constant time; one
// from the middle costs a search.
template <class List, class T>
void EraseOne(List& list, T* item) {
    if (list.empty())
        return;
    if (list.back() == item) {
        list.pop_back();
        return;
    }
    if (list.front() == item) {
        list.erase(list.begin());
        return;
    }
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

}  // namespace host::lists
