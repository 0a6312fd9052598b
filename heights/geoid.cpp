// The only unit that includes PROJ's header.
#include "heights/geoid.h"

#include <proj.h>

#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/error.h"
#include "core/text.h"

namespace koral {

namespace {

namespace fs = std::filesystem;

// Into [-180, 180): PROJ's grids of a region are given in that range, and
// its global grids wrap by themselves.
double NormalizedLongitude(double degrees) {
  // fmod keeps the sign of its dividend and leaves less than a full turn, so one correction is
  // enough: 190 becomes -170, -190 becomes 170, and 540 becomes 180 and then -180.
  double l = std::fmod(degrees, 360.0);
  if (l >= 180) l -= 360;
  if (l < -180) l += 360;
  return l;
}

// Degrees as the messages show them: to 1e-6, without trailing zeros.
std::string Degrees(double value) {
  std::string text = FormatFixedTrimmed(value, 6);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text + "°";
}

}  // namespace

// Owns the PROJ handles. The operation goes before the context it was created in. Either may be
// null: when the GeoidModel constructor throws, the already built proj_ member still releases
// whatever was opened.
struct GeoidModel::Proj {
  PJ_CONTEXT* context = nullptr;
  PJ* operation = nullptr;
  ~Proj() {
    if (operation) proj_destroy(operation);
    if (context) proj_context_destroy(context);
  }
};

// Only the two words ignore case; a path keeps its own. A grid file really named "none" has to be
// given as "./none".
GeoidChoice ParseGeoidChoice(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty() || EqualsIgnoringAsciiCase(t, "none")) return {};
  if (EqualsIgnoringAsciiCase(t, "egm96")) return {GeoidChoice::Kind::Egm96, {}};
  return {GeoidChoice::Kind::File, t};
}

std::string GeoidChoiceText(const GeoidChoice& choice) {
  switch (choice.kind) {
    case GeoidChoice::Kind::None:
      return "none";
    case GeoidChoice::Kind::Egm96:
      return "egm96";
    case GeoidChoice::Kind::File:
      return choice.path;
  }
  return "none";
}

GeoidModel::GeoidModel(const GeoidChoice& choice) : proj_(std::make_unique<Proj>()) {
  // A caller's mistake, not the user's, hence KoralError and not InputError.
  if (choice.kind == GeoidChoice::Kind::None) {
    throw KoralError("internal: no geoid model to open");
  }
  if (choice.kind == GeoidChoice::Kind::Egm96) {
    name_ = "EGM96";
    grid_ = kEgm96Grid;
  } else {
    name_ = choice.path;
    // The error_code overloads keep a filesystem failure from escaping as filesystem_error; it
    // ends in the messages below instead.
    std::error_code ec;
    const fs::path path = fs::absolute(choice.path, ec);
    if (ec || !fs::exists(path, ec)) {
      throw InputError("大地水准面格网文件 " + choice.path + " 不存在");
    }
    if (!fs::is_regular_file(path, ec)) {
      throw InputError("大地水准面格网 " + choice.path + " 不是普通文件");
    }
    // PROJ gets the absolute path, so the file checked here is the one opened and no search path
    // is consulted; name_ keeps the user's spelling for messages.
    grid_ = path.lexically_normal().string();
  }

  proj_->context = proj_context_create();
  if (!proj_->context) throw KoralError("无法创建PROJ上下文");
  // The grid is a file on this machine, never one fetched from the network,
  // and PROJ's own complaints are told as our message.
  proj_context_set_enable_network(proj_->context, 0);
  proj_log_level(proj_->context, PJ_LOG_NONE);
  // N itself: a height of 0 shifted by +1 times the grid's value.
  const std::string definition = "+proj=vgridshift +grids=\"" + grid_ + "\" +multiplier=1";
  proj_->operation = proj_create(proj_->context, definition.c_str());
  if (!proj_->operation) {
    // No operation exists to ask, so the error is read from the context. The text may be null, and
    // the message then goes without it.
    const int error = proj_context_errno(proj_->context);
    const char* why = proj_context_errno_string(proj_->context, error);
    const std::string detail = why ? std::string(" (PROJ: ") + why + ")" : std::string();
    if (choice.kind == GeoidChoice::Kind::Egm96) {
      throw InputError(std::string("找不到EGM96大地水准面格网 ") + kEgm96Grid +
                       ": 它由Debian的proj-data软件包提供 (apt-get install proj-data), "
                       "或放在PROJ_DATA所指的目录中" +
                       detail);
    }
    throw InputError(choice.path + " 不是PROJ能读取的大地水准面格网 (GTX或GeoTIFF)" + detail);
  }
}

// Defaulted here because unique_ptr needs the complete Proj to delete it, and the header only
// declares that type. A moved-from model has a null proj_, so Undulation must not be called on it.
GeoidModel::~GeoidModel() = default;
GeoidModel::GeoidModel(GeoidModel&&) noexcept = default;
GeoidModel& GeoidModel::operator=(GeoidModel&&) noexcept = default;

std::optional<double> GeoidModel::Undulation(double latitudeDeg, double longitudeDeg) const {
  // Written as a negated comparison so that a NaN latitude is refused too.
  if (!(std::fabs(latitudeDeg) <= 90) || !std::isfinite(longitudeDeg)) return std::nullopt;
  // Longitude comes first, then latitude, both in radians.
  PJ_COORD in =
      proj_coord(proj_torad(NormalizedLongitude(longitudeDeg)), proj_torad(latitudeDeg), 0, 0);
  // The error state stays on the operation, so one left by an earlier point would make a good
  // point look uncovered.
  proj_errno_reset(proj_->operation);
  const PJ_COORD out = proj_trans(proj_->operation, PJ_FWD, in);
  const double n = out.xyzt.z;
  // PROJ marks a failed transformation with HUGE_VAL coordinates; the error number and the value
  // are both checked before N is believed.
  if (proj_errno(proj_->operation) != 0 || !std::isfinite(n) || n == HUGE_VAL) {
    proj_errno_reset(proj_->operation);
    return std::nullopt;
  }
  return n;
}

std::string OutsideGeoidMessage(const std::string& point, double latitudeDeg, double longitudeDeg,
                                const GeoidModel& model) {
  return point + " (B=" + Degrees(latitudeDeg) + ", L=" + Degrees(longitudeDeg) +
         ") 在大地水准面格网 " + model.Name() + " 之外";
}

}  // namespace koral
