/*
 * Finds rows by a linear scan over RowInfo. Count() is returned when nothing is found, so callers
 * compare against it.
 */
#include "Looks/SxSettingTable.h"

size_t SxLookModel::Find(std::string_view name) const {
    for (size_t row = 0; row < Count(); ++row)
        if (name == RowInfo(row).name) return row;
    return Count();
}

size_t SxLookModel::PictureRow() const {
    for (size_t row = 0; row < Count(); ++row)
        if (RowInfo(row).kind == SxSettingKind::Picture) return row;
    return Count();
}
