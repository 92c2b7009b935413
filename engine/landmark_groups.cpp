/*
 * Expands a landmark group into its consecutive indices: {32, 8} gives 32 through 39.
 */
#include "landmark_groups.h"

#include <cstddef>
#include <numeric>

namespace tavro {

std::vector<int> indices_of(landmark_group group)
{
    std::vector<int> indices(static_cast<std::size_t>(group.count));
    std::iota(indices.begin(), indices.end(), group.first);
    return indices;
}

} // namespace tavro
