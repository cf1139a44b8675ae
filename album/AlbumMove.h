// Moving the selected rows of the album editor one step up or down.
#pragma once
#include <vector>

// The new order of the rows (position i takes old row order[i]) after one move of the rows
// marked in selected; *resultRow is the row to scroll into view. Up: with row 0 selected the
// selection wraps to the bottom, else it becomes one block starting one row above its first
// row. Down is the mirror image.
inline std::vector<int> AlbumMoveOrder(const std::vector<bool> &selected, bool up, int *resultRow)
{
    int n = (int)selected.size();
    std::vector<int> order;
    std::vector<int> chosen, others;
    for (int i = 0; i < n; ++i) (selected[i] ? chosen : others).push_back(i);
    *resultRow = -1;
    if (chosen.empty()) {
        for (int i = 0; i < n; ++i) order.push_back(i);
        return order;
    }
    if (up) {
        if (selected[0]) {  // wraps: every unselected row moves up past the selection
            order = others;
            order.insert(order.end(), chosen.begin(), chosen.end());
            *resultRow = n - 1;
            return order;
        }
        int start = chosen.front() - 1;
        for (int i = 0; i < start; ++i) order.push_back(i);
        order.insert(order.end(), chosen.begin(), chosen.end());
        for (int i : others)
            if (i >= start) order.push_back(i);
        *resultRow = start;
        return order;
    }
    if (selected[n - 1]) {
        order = chosen;
        order.insert(order.end(), others.begin(), others.end());
        *resultRow = 0;
        return order;
    }
    int end = chosen.back() + 1;  // the block ends here
    for (int i : others)
        if (i <= end) order.push_back(i);
    order.insert(order.end(), chosen.begin(), chosen.end());
    for (int i = end + 1; i < n; ++i) order.push_back(i);
    *resultRow = end;
    return order;
}
