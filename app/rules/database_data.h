// Database data directories. A PostgreSQL cluster (initdb) holds PG_VERSION
// and empty directories that the server opens at start (pg_notify,
// pg_tblspc, pg_twophase, ...): without them it does not start. A MySQL or
// MariaDB data directory holds the system schema's directory `mysql` and the
// InnoDB system tablespace `ibdata1` in every version; there each
// subdirectory is a database, and an empty one is an empty database. Both
// are kept whole.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/rules/keep_reason.h"
#include "platform/platform.h"

class DatabaseDataScan {
 public:
  void See(std::string_view name, platform::EntryKind kind);
  // PostgresData, MysqlData or None.
  KeepReason Found() const;

 private:
  bool postgres_ = false;
  uint8_t mysql_ = 0;
};
