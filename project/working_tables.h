#pragma once
// The eight working tables of a workbook: the baseline vectors and every
// result, with their fields, sizes, display forms and grid columns.

#include <array>

#include "project/table.h"

namespace koral {

enum class TableId {
  ADOvector,         // baseline vectors and their residuals
  ADOwgs84,          // adjusted geocentric coordinates
  ADOblh,            // geodetic coordinates
  ADOgauscoor,       // Gauss plane coordinates
  ADOgausda,         // Gauss distances and azimuths
  ADOconstructcoor,  // independent plane coordinates
  ADOconstructda,    // independent distances and azimuths
  ADODistazim,       // station angles and distances
};

inline constexpr std::array<TableId, 8> kAllTables{
    TableId::ADOvector, TableId::ADOwgs84,         TableId::ADOblh,         TableId::ADOgauscoor,
    TableId::ADOgausda, TableId::ADOconstructcoor, TableId::ADOconstructda, TableId::ADODistazim};

// Lives as long as the program.
const TableSchema& SchemaOf(TableId id);

}  // namespace koral
