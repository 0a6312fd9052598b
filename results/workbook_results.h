#pragma once
// The workbook's adapter of the coordinate results: reads the settings from
// the form as it stands, runs the computations of coordinate_results.h, lists
// the results in the information pane and fills ADOblh, ADOgauscoor,
// ADOgausda, ADOconstructcoor and ADOconstructda.

#include <functional>

#include "core/rich_log.h"
#include "project/form_state.h"
#include "project/table.h"
#include "project/workbook.h"
#include "project/working_tables.h"
#include "results/coordinate_results.h"

namespace koral {

struct ResultsContext {
  const WorkbookForm& form;  // read as it stands
  RichLog& pane;
  std::function<Table&(TableId)> ensureTable;  // created, or emptied
  NetworkDiagramSink* diagrams = nullptr;
};

// The stages in order; each lists and tables its own results.
GeodeticResult GeodeticResults(const AdjustmentResult& run, const ResultsContext& ctx);
PlaneResult GaussResults(const AdjustmentResult& run, const GeodeticResult& geodetic,
                         const ResultsContext& ctx, CoordinateResults& out);
void IndependentResults(const AdjustmentResult& run, const PlaneResult& gauss,
                        const ResultsContext& ctx, CoordinateResults& out);

// All three in order; the independent system only when the form asks.
void ComputeCoordinateResults(const AdjustmentResult& run, const ResultsContext& ctx,
                              CoordinateResults& out);

// The coordinate results of a completed run of the workbook, from its
// controls as they stand, into its tables and its information pane.
void ComputeCoordinateResults(Workbook& workbook, const AdjustmentResult& run,
                              CoordinateResults& out, NetworkDiagramSink* diagrams);

}  // namespace koral
