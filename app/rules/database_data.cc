/*
 * Gathers markers entry by entry, in any order; Found is meaningful once all entries were seen.
 */
#include "app/rules/database_data.h"

#include "app/rules/marker_name.h"

void DatabaseDataScan::See(std::string_view name, platform::EntryKind kind) {
  if (kind == platform::EntryKind::Other) {
    if (IsMarkerName(name, "PG_VERSION")) postgres_ = true;
    if (IsMarkerName(name, "ibdata1")) mysql_ |= 1;
  } else if (kind == platform::EntryKind::Dir && IsMarkerName(name, "mysql")) {
    mysql_ |= 2;
  }
}

KeepReason DatabaseDataScan::Found() const {
  if (postgres_) return KeepReason::PostgresData;
  // Both bits are needed, 1 for the file and 2 for the directory: 1 | 2 is 3.
  return mysql_ == 3 ? KeepReason::MysqlData : KeepReason::None;
}
