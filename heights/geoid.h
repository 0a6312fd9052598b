#pragma once
// The geoid undulation N from a grid model, through PROJ: the global EGM96
// on its 15' grid (`egm96_15.gtx` of Debian's proj-data) or a user's own
// GTX or GeoTIFF grid file, such as a national model. PROJ finds the grid,
// opens it and interpolates it (bilinear, its vgridshift operation);
// nothing here reads a grid. This unit is the only one that includes PROJ's
// header.
//
// N is the height of the geoid above the ellipsoid of the grid (WGS-84 for
// EGM96): h = H + N.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace koral {

// What the side file's and the command line's word names: no model, EGM96,
// or a grid file by path.
struct GeoidChoice {
  enum class Kind { None, Egm96, File };
  Kind kind = Kind::None;
  std::string path;  // of a File

  bool operator==(const GeoidChoice&) const = default;
};

// The grid file PROJ looks up for EGM96, in its search path.
inline constexpr const char* kEgm96Grid = "egm96_15.gtx";

// "none" or blank: none; "egm96" in any letter case: EGM96; anything else
// is a path, taken as it stands.
GeoidChoice ParseGeoidChoice(std::string_view text);

// The word the side file keeps for the choice: "none", "egm96" or the path.
std::string GeoidChoiceText(const GeoidChoice& choice);

// A geoid model opened for interpolation. Not for use by two threads at
// once; each model has a PROJ context of its own, so two models may be.
class GeoidModel {
 public:
  // Opens the model chosen; never for Kind::None. Raises InputError with a
  // message the user can act on when the grid cannot be found or read:
  // "找不到EGM96大地水准面格网 egm96_15.gtx ..." (proj-data not installed),
  // "大地水准面格网文件 PATH 不存在", "PATH 不是PROJ能读取的大地水准面格网 ...".
  // A relative path is taken from the working directory of the process.
  explicit GeoidModel(const GeoidChoice& choice);
  ~GeoidModel();
  GeoidModel(GeoidModel&&) noexcept;
  GeoidModel& operator=(GeoidModel&&) noexcept;

  // "EGM96", or the path of the grid file as given.
  const std::string& Name() const { return name_; }
  // The grid as PROJ was given it: kEgm96Grid, or the absolute path.
  const std::string& Grid() const { return grid_; }

  // N in metres at a latitude in [-90, 90] and any longitude (0 to 360, or
  // negative west), in decimal degrees; nothing when the point lies outside
  // the grid or on a cell without a value.
  std::optional<double> Undulation(double latitudeDeg, double longitudeDeg) const;

 private:
  struct Proj;
  std::unique_ptr<Proj> proj_;
  std::string name_;
  std::string grid_;
};

// "POINT (B=…°, L=…°) 在大地水准面格网 NAME 之外", the one message for a
// point the model does not cover; `point` says which ("点 GP01").
std::string OutsideGeoidMessage(const std::string& point, double latitudeDeg, double longitudeDeg,
                                const GeoidModel& model);

}  // namespace koral
