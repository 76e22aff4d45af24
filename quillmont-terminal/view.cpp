/*
 * Runs the interactive viewer: it reads terminal input, changes a view state of angles, zoom and
 * pan, and redraws the scene from it. Each round checks the window size, draws if needed, waits
 * for input and applies the decoded events, whose returned actions decide what the next round
 * does. Image size and pointer metrics come from the same window and mode, so pointer motion
 * matches the picture. A guard gives the terminal back before the last frame is shown, or on an
 * early exit. Without a console, one frame is shown and the loop is skipped.
 */
#include "quillmont-terminal/view.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "quillmont-terminal/camera.hpp"
#include "quillmont-terminal/frame.hpp"
#include "quillmont-terminal/halfblock.hpp"
#include "quillmont-terminal/kitty.hpp"
#include "quillmont-terminal/png.hpp"
#include "quillmont-terminal/sixel.hpp"
#include "quillmont-terminal/snapshot.hpp"
#include "quillmont-terminal/utf8.hpp"

namespace quillmont::viewer {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kMaxViewWidth = 1400;
// Both height limits are multiples of six (8190 is 6 * 1365, 12 is 6 * 2), so clamping to them
// keeps whole sixel bands.
constexpr std::uint32_t kMaxViewHeight = 8190;
constexpr std::uint32_t kMinViewHeight = 12;
constexpr auto kInteractionWindow = 150ms;
constexpr auto kRefineWait = 30ms;
constexpr auto kIdleWait = 500ms;
constexpr double kWheelStep = 1.15;
constexpr double kWheelStepBack = 0.8695652173913044;  // 1 / 1.15
constexpr double kKeyZoomStep = 1.25;
constexpr double kKeyTurnDegrees = 15.0;
constexpr std::uint32_t kCtrlC = 3;

constexpr std::string_view kClearScreen = "\x1b[2J";
constexpr std::string_view kImageOrigin = "\x1b[2;1H";
constexpr std::string_view kStatusLineStart = "\x1b[1;1H\x1b[2K\x1b[7m";
constexpr std::string_view kStatusLineEnd = "\x1b[0m";

// Azimuths in [-180, 180).
double wrap_degrees(double a) {
    // Shifting by 180 lets fmod do the wrapping: 190 gives 370, remainder 10, result -170. For
    // -190 the remainder is -10, which becomes 350 and then 170. An input of 180 comes out as
    // -180.
    double r = std::fmod(a + 180.0, 360.0);
    if (r < 0.0) r += 360.0;
    if (r >= 360.0) r -= 360.0;  // a tiny negative remainder plus 360 rounds to 360
    return r - 180.0;
}

double clamp_elevation(double e) { return std::clamp(e, -90.0, 90.0); }

void scale_zoom(ViewState& state, double factor) {
    // The limits follow the fitted zoom, not a fixed scale, so fit_zoom must be positive and
    // finite here; usable_fit_zoom sees to that.
    state.zoom = std::clamp(state.zoom * factor, state.fit_zoom / kZoomRange, state.fit_zoom * kZoomRange);
}

// A fit of a degenerate view still gives a usable zoom.
double usable_fit_zoom(double zoom) { return zoom > 0.0 && std::isfinite(zoom) ? zoom : 1.0; }

std::uint32_t saturate_u32(std::uint64_t v) {
    // Clamps instead of narrowing, which would wrap a huge size round to a small one.
    return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(v);
}

InputAction apply_key(ViewState& state, std::uint32_t key) {
    if (key == 'q' || key == kCtrlC || key == KEY_ESCAPE) return InputAction::Quit;
    // A preset changes just the angles and asks for a refit, because the pan and zoom that framed
    // the scene from the old direction need not suit the new one.
    for (const ViewPreset& preset : kViewPresets) {
        if (key == static_cast<std::uint32_t>(preset.key)) {
            state.azimuth = preset.azimuth;
            state.elevation = preset.elevation;
            return InputAction::Refit;
        }
    }
    switch (key) {
        case '+':
        case '=': scale_zoom(state, kKeyZoomStep); return InputAction::Redraw;
        // The inverse of the '+' step (0.8 against 1.25), so one press of each returns to the same
        // zoom unless a limit was hit.
        case '-': scale_zoom(state, 1.0 / kKeyZoomStep); return InputAction::Redraw;
        case '0':
        case 'f': return InputAction::Refit;
        case 'e': state.edges = !state.edges; return InputAction::Redraw;
        case 's': return InputAction::Save;
        default: break;
    }
    double turn_azimuth = 0.0;
    double turn_elevation = 0.0;
    if (key == 'h' || key == KEY_LEFT) {
        turn_azimuth = -kKeyTurnDegrees;
    } else if (key == 'l' || key == KEY_RIGHT) {
        turn_azimuth = kKeyTurnDegrees;
    } else if (key == 'j' || key == KEY_DOWN) {
        turn_elevation = -kKeyTurnDegrees;
    } else if (key == 'k' || key == KEY_UP) {
        turn_elevation = kKeyTurnDegrees;
    } else {
        return InputAction::None;
    }
    // Azimuth goes round while elevation stops at the poles: 175 + 15 becomes -170, but 80 + 15
    // becomes 90.
    state.azimuth = wrap_degrees(state.azimuth + turn_azimuth);
    state.elevation = clamp_elevation(state.elevation + turn_elevation);
    return InputAction::Redraw;
}

// Owns the terminal from the set-up text on: whatever way the loop is left, an error or an
// exception included, the restore text is written and raw mode switched off.
class TerminalTakeover {
public:
    explicit TerminalTakeover(TerminalIo& io) : io_(io) {}
    ~TerminalTakeover() { release(); }
    TerminalTakeover(const TerminalTakeover&) = delete;
    TerminalTakeover& operator=(const TerminalTakeover&) = delete;

    // Clearing active_ first makes a second call do nothing, so run can release early and the
    // destructor can still call this. The exceptions are swallowed because one leaving a noexcept
    // function would end the program.
    void release() noexcept {
        if (!active_) return;
        active_ = false;
        try {
            (void)io_.write_all(kRestoreText);
            (void)io_.set_raw_mode(false);
        } catch (...) {
            // Nothing more can be done for the terminal; the error that brought us here wins.
        }
    }

private:
    TerminalIo& io_;
    bool active_ = true;
};

class ViewLoop {
public:
    ViewLoop(const ViewerScene& scene, const ViewSettings& settings, TerminalIo& io, const TerminalCaps& caps)
        : scene_(scene), settings_(settings), io_(io), caps_(caps) {}

    tl::expected<FinalCamera, std::string> run(double azimuth, double elevation);

private:
    RenderCamera camera(std::uint32_t pixel_scale, bool coarse) const;
    void refit();
    platform::IoResult draw(bool coarse);
    platform::IoResult save_snapshot();

    // Held by reference: the scene, settings, terminal and capabilities must outlive the loop
    // object.
    const ViewerScene& scene_;
    const ViewSettings& settings_;
    TerminalIo& io_;
    const TerminalCaps& caps_;
    // Both are filled in by run before the first draw; the helpers below read them and take no
    // view of their own.
    ViewState state_;
    WindowSize window_;
};

RenderCamera ViewLoop::camera(std::uint32_t pixel_scale, bool coarse) const {
    RenderCamera c;
    c.pan_x = state_.pan_x;
    c.pan_y = state_.pan_y;
    c.azimuth_deg = state_.azimuth;
    c.elevation_deg = state_.elevation;
    c.zoom = state_.zoom;
    c.crease_angle_deg = 35.0;
    c.pixel_scale = pixel_scale;
    c.background = caps_.has_background ? caps_.background : kDefaultBackground;
    c.y_up = settings_.y_up;
    c.fit_height = false;
    // In half-block mode edges are drawn only if the scene has polylines; the other modes follow
    // the user's toggle alone.
    c.edges = state_.edges && (caps_.mode != GraphicsMode::Blocks || !scene_.polylines.empty());
    c.coarse = coarse;
    return c;
}

void ViewLoop::refit() {
    const ImageSize size = view_image_size(caps_.mode, window_, caps_);
    const ViewBounds fit = view_bounds(scene_, camera(1, false), size.width, size.height);
    // Replacing fit_zoom also moves the limits that scale_zoom clamps to. The angles are left as
    // they are.
    state_.fit_zoom = usable_fit_zoom(fit.zoom);
    state_.zoom = state_.fit_zoom;
    state_.pan_x = fit.pan_x;
    state_.pan_y = fit.pan_y;
}

platform::IoResult ViewLoop::draw(bool coarse) {
    const ImageSize size = view_image_size(caps_.mode, window_, caps_);
    const RenderedFrame frame = render_frame(scene_, camera(coarse ? 2 : 1, coarse), size.width, size.height);
    // The image starts at row 2, leaving row 1 to the status line.
    std::string output(kImageOrigin);
    switch (caps_.mode) {
        case GraphicsMode::Kitty: output += encode_kitty(frame, true); break;
        case GraphicsMode::Blocks: output += encode_blocks(frame); break;
        default: output += encode_sixel(frame, false); break;
    }
    // Only the write is timed here; the render time comes with the frame. The status has to follow
    // the image because it reports this figure.
    const auto write_start = Clock::now();
    if (auto written = io_.write_all(output); !written) return written;
    const double write_ms = std::chrono::duration<double, std::milli>(Clock::now() - write_start).count();

    const std::string status = fmt::format(
        " az {:.0f}\u00b0 el {:.0f}\u00b0 zoom {:.2f} \u2502 {:.0f} KB, render {:.0f} ms, write {:.0f} ms \u2502 {}",
        state_.azimuth, state_.elevation, state_.zoom, static_cast<double>(output.size()) / 1024.0,
        frame.render_ms, write_ms, kHelpText);
    // The status line stops one column short of the edge so the terminal never wraps it.
    const std::size_t width = window_.columns >= 1 ? window_.columns - 1 : 0;
    // Cut by characters, not bytes: the degree signs and separators take several bytes each, and a
    // byte cut could split one or end the line too soon.
    const std::string_view shown = utf8_first_characters(status, width);
    std::string line(kStatusLineStart);
    line += shown;
    // Spaces carry the inverted bar across the line: with 80 columns the width is 79, so 60 shown
    // characters get 19 spaces. The min keeps the unsigned subtraction from wrapping.
    line.append(width - std::min(width, utf8_character_count(shown)), ' ');
    line += kStatusLineEnd;
    return io_.write_all(line);
}

platform::IoResult ViewLoop::save_snapshot() {
    const ImageSize size = view_image_size(caps_.mode, window_, caps_);
    // Renders afresh at full quality, as the frame on screen may be a coarse one.
    const RenderedFrame frame = render_frame(scene_, camera(1, false), size.width, size.height);
    const std::vector<std::uint8_t> png = encode_png(frame);
    auto saved = replace_file(kSnapshotFileName, png);
    if (!saved) return tl::make_unexpected(fmt::format("save: {}", saved.error()));
    return {};
}

tl::expected<FinalCamera, std::string> ViewLoop::run(double azimuth, double elevation) {
    state_.azimuth = azimuth;
    state_.elevation = elevation;
    state_.edges = settings_.edges;

    if (auto raw = io_.set_raw_mode(true); !raw) return tl::make_unexpected(raw.error());
    // Created only once raw mode is on, and before the set-up text, so a failed or partial set-up
    // write is undone as well.
    TerminalTakeover takeover(io_);
    if (auto setup = io_.write_all(kSetupText); !setup) return tl::make_unexpected(setup.error());

    window_ = io_.window_size();
    {
        const ImageSize size = view_image_size(caps_.mode, window_, caps_);
        // The first fit starts from a neutral camera; the zoom setting is then applied as a factor
        // on the fitted zoom, so 2 means twice as close, within the usual limits.
        RenderCamera start = camera(1, false);
        start.pan_x = 0.0;
        start.pan_y = 0.0;
        start.zoom = 1.0;
        const ViewBounds fit = view_bounds(scene_, start, size.width, size.height);
        state_.pan_x = fit.pan_x;
        state_.pan_y = fit.pan_y;
        state_.fit_zoom = usable_fit_zoom(fit.zoom);
        state_.zoom = state_.fit_zoom;
        scale_zoom(state_, settings_.zoom);
    }

    bool redraw = true;
    bool refine = false;
    // Empty means there is no interaction to wait out, as at the start and after a refit; the next
    // frame is then drawn in full at once.
    std::optional<Clock::time_point> last_interaction;
    // Outlives a round so that bytes decode_input leaves here are there for its next call.
    std::string pending;
    bool quit = false;
    while (!quit) {
        if (const WindowSize now = io_.window_size(); now != window_) {
            window_ = now;
            if (auto cleared = io_.write_all(kClearScreen); !cleared) return tl::make_unexpected(cleared.error());
            redraw = true;
        }

        const bool recent = last_interaction && Clock::now() - *last_interaction < kInteractionWindow;
        std::optional<bool> draw_coarse;  // set: draw a frame, coarse or full
        if (!last_interaction) {
            if (redraw || refine) {
                draw_coarse = false;
            } else {
                refine = false;
            }
        } else if (redraw) {
            // Half-block frames are never drawn coarse. Elsewhere a redraw is coarse only within
            // 150 ms of the last event.
            draw_coarse = recent && caps_.mode != GraphicsMode::Blocks;
        } else if (refine && !recent) {
            draw_coarse = false;
        }
        if (draw_coarse) {
            if (auto drawn = draw(*draw_coarse); !drawn) return tl::make_unexpected(drawn.error());
            // A coarse frame leaves a full one owing; the flag stays set until that is drawn.
            refine = *draw_coarse;
        }

        // While a full frame is owing the wait is short, so the end of the 150 ms window is
        // noticed soon. Otherwise the longer wait also bounds how late a resize is seen in a quiet
        // terminal.
        const platform::InputChunk input = io_.read_input(refine ? kRefineWait : kIdleWait);
        std::vector<InputEvent> events;
        if (!input.bytes.empty()) {
            events = decode_input(pending, input.bytes);
        } else {
            // A quiet read settles a lone escape byte as the Escape key.
            if (pending == "\x1b") events.push_back(InputEvent::key_event(KEY_ESCAPE));
            pending.clear();
        }

        const InputMetrics metrics = input_metrics(caps_.mode, window_, caps_);
        // Cleared after drawing and before the events, so a batch of ten drag events leads to one
        // new frame, not ten.
        redraw = false;
        for (const InputEvent& event : events) {
            last_interaction = Clock::now();
            switch (apply_input_event(state_, event, metrics)) {
                case InputAction::Redraw: redraw = true; break;
                case InputAction::Refit:
                    // Done at once rather than after the batch, so later events in it work from
                    // the new zoom and pan.
                    refit();
                    redraw = true;
                    last_interaction.reset();
                    break;
                case InputAction::Save:
                    // A failed save ends the loop with its error; a good one needs no redraw.
                    if (auto saved = save_snapshot(); !saved) return tl::make_unexpected(saved.error());
                    break;
                case InputAction::Quit: quit = true; break;
                case InputAction::None: break;
            }
            if (quit) break;
        }
        // With the input gone (end of file, a hang-up) nobody can quit any other way.
        if (input.ended) quit = true;
    }

    // Must come before show_frame: the restore text leaves the alternate screen, and a frame drawn
    // there would vanish with it.
    takeover.release();
    ViewSettings last_view = settings_;
    // The parting frame drops the user's zoom and pan and rounds the angles to whole degrees; the
    // returned camera keeps the exact angles.
    last_view.zoom = 1.0;
    last_view.edges = state_.edges;
    if (auto shown = show_frame(scene_, last_view, io_, caps_, std::round(state_.azimuth), std::round(state_.elevation));
        !shown) {
        return tl::make_unexpected(shown.error());
    }
    return FinalCamera{state_.azimuth, state_.elevation, state_.zoom / state_.fit_zoom};
}

}  // namespace

ImageSize view_image_size(GraphicsMode mode, const WindowSize& window, const TerminalCaps& caps) {
    // Widened to 64 bits so the products below cannot overflow 32 bits.
    const std::uint64_t columns = window.columns;
    const std::uint64_t rows_below_status = std::max<std::uint64_t>(window.rows, 1) - 1;
    if (mode == GraphicsMode::Blocks) {
        // Each cell holds two pixels, one above the other: 24 rows leave 23 below the status line,
        // so the image is 46 pixels high.
        return ImageSize{static_cast<std::uint32_t>(std::max<std::uint64_t>(columns, 1)),
                         std::max(saturate_u32(2 * rows_below_status), 2u)};
    }
    const std::uint64_t full_width = columns * caps.cell_width;
    std::uint32_t width = full_width > kMaxViewWidth ? kMaxViewWidth : static_cast<std::uint32_t>(full_width);
    if (width == 0) width = 1;
    std::uint32_t height = saturate_u32(rows_below_status * caps.cell_height);
    // Rounds down to whole bands, then gives up one more: 24 rows of 20 pixels leave 460, which
    // becomes 456 and then 450. The test for 6 keeps a tiny window from wrapping below zero before
    // the minimum applies.
    height -= height % 6;
    height = height >= 6 ? height - 6 : 0;
    height = std::min(std::max(height, kMinViewHeight), kMaxViewHeight);
    return ImageSize{width, height};
}

InputMetrics input_metrics(GraphicsMode mode, const WindowSize& window, const TerminalCaps& caps) {
    const ImageSize size = view_image_size(mode, window, caps);
    InputMetrics metrics;
    if (mode == GraphicsMode::Blocks) {
        metrics.cell_width = 1;
        metrics.cell_height = 2;
    } else {
        metrics.cell_width = caps.cell_width;
        metrics.cell_height = caps.cell_height;
    }
    metrics.view_size = static_cast<double>(std::min(size.width, size.height));
    // At least 1, because dragging divides by the columns and rows.
    metrics.columns = std::max<std::uint32_t>(window.columns, 1);
    metrics.rows = std::max<std::uint32_t>(window.rows, 1);
    return metrics;
}

InputAction apply_input_event(ViewState& state, const InputEvent& event, const InputMetrics& metrics) {
    switch (event.kind) {
        case InputKind::Press:
            state.dragging = true;
            state.last_column = event.column;
            state.last_row = event.row;
            return InputAction::None;
        case InputKind::Drag: {
            // Without a press there is no valid start position to measure the motion from.
            if (!state.dragging) return InputAction::None;
            // Converted before subtracting, since unsigned values would wrap: moving from column
            // 10 to 7 must give -3.
            const double dx = static_cast<double>(event.column) - static_cast<double>(state.last_column);
            const double dy = static_cast<double>(event.row) - static_cast<double>(state.last_row);
            state.last_column = event.column;
            state.last_row = event.row;
            const bool pan = (event.modifiers & kModifierShift) != 0 || event.button == 1 || event.button == 2;
            if (pan) {
                // Dividing by the zoom makes the same drag move less when zoomed in: with a view
                // size of 450 and zoom 0.01, 30 pixels shift the pan by about 6.67. Rows count
                // downwards, hence the minus for pan_y.
                const double per_pixel = 1.0 / (metrics.view_size * state.zoom);
                state.pan_x += dx * metrics.cell_width * per_pixel;
                state.pan_y -= dy * metrics.cell_height * per_pixel;
            } else {
                // A drag across the full window turns 270 degrees, one down its full height 180.
                // With 80 columns, 8 to the right take 27 degrees off the azimuth; with 24 rows, 6
                // down add 45 to the elevation.
                state.azimuth = wrap_degrees(state.azimuth - 270.0 * dx / metrics.columns);
                state.elevation = clamp_elevation(state.elevation + 180.0 * dy / metrics.rows);
            }
            return InputAction::Redraw;
        }
        case InputKind::Release: state.dragging = false; return InputAction::None;
        case InputKind::Wheel:
            // Button 1 zooms in and any other wheel button zooms out.
            scale_zoom(state, event.button == 1 ? kWheelStep : kWheelStepBack);
            return InputAction::Redraw;
        case InputKind::Key: return apply_key(state, event.key());
    }
    return InputAction::None;
}

tl::expected<FinalCamera, std::string> run_view_loop(const ViewerScene& scene, const ViewSettings& settings,
                                                     TerminalIo& io) {
    const double azimuth = settings.azimuth.value_or(-50.0);
    const double elevation = settings.elevation.value_or(28.0);
    const TerminalCaps caps = detect_terminal(io, graphics_mode_from_env(settings.mode));
    if (!io.is_console()) {
        if (auto shown = show_frame(scene, settings, io, caps, azimuth, elevation); !shown) {
            return tl::make_unexpected(shown.error());
        }
        // No fit is known here, so the zoom setting is handed back unchanged, already a factor
        // like the loop's own result.
        return FinalCamera{azimuth, elevation, settings.zoom};
    }
    ViewLoop loop(scene, settings, io, caps);
    return loop.run(azimuth, elevation);
}

}  // namespace quillmont::viewer
