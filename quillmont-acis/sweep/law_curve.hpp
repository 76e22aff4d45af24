#pragma once
// Law curves: a point law over a written parameter range, fitted by a cubic through samples of
// the law, their count doubled until the curve follows the law within a tolerance from its
// size. The parsed laws stay in a table by blob number for the sweeps that take them as paths.

#include "quillmont-acis/geometry/blobs.hpp"
#include "quillmont-acis/law/law.hpp"

#include <span>
#include <unordered_map>

namespace quillmont::acis {

using LawCurveTable = std::unordered_map<std::uint64_t, SatLaw>;

// The law evaluations one file may spend on its law curves and sweeps together, each counted
// by the nodes of its law: a file of many long laws over wide ranges runs out of it instead of
// running for hours. A fit that would overspend is given up.
class LawSampleBudget {
public:
    explicit LawSampleBudget(std::uint64_t nodes) : remaining_(nodes) {}
    bool spend(std::uint64_t nodes) {
        if (nodes > remaining_) {
            remaining_ = 0;
            return false;
        }
        remaining_ -= nodes;
        return true;
    }
    std::uint64_t remaining() const { return remaining_; }

private:
    std::uint64_t remaining_;
};

constexpr std::size_t kLawMaxSamples = 20000;

// min(ceil(16 (hi - lo)) + 4, 20000), the ceiling saturated before the 4 is added.
std::size_t law_sample_count(double lo, double hi);
// n parameters evenly from lo to hi.
std::vector<double> law_fit_parameters(double lo, double hi, std::size_t n);
tl::expected<std::vector<Vec3>, std::string> sample_law_points(const SatLaw& law,
                                                               std::span<const double> params);
// The largest distance between the curve and the law at the midpoints of the parameters; a
// law that fails there counts as the origin.
double law_fit_deviation(std::span<const double> params, const NurbsCurve& curve,
                         const SatLaw& law);
std::optional<NurbsCurve> fit_law_curve(const SatLaw& law, double lo, double hi,
                                        LawSampleBudget& budget);

// Cursor on the form word. A Curve blob with the fitted curve (its law then enters the table
// under `blob`), or an Unread one; only a bound that does not read is an error.
tl::expected<SatBlob, std::string> read_law_curve_blob(SatRecordReader& reader, std::uint64_t blob,
                                                       LawCurveTable& table,
                                                       LawSampleBudget& budget);

}  // namespace quillmont::acis
