// The windows of one frame, in their fixed order: the pill's window work,
// then (unless a capture hides the pill) its body and drag, the tip, the
// panel, the select and card windows, the menu, the welcome deadline and the
// settings and welcome windows. Bodies that belong to screens not in this
// build open with their frame and nothing in it.
#include <algorithm>

#include "app/app.h"
#include "app/home_folder.h"
#include "app/report_helpers.h"
#include "app/show/overlay_paint.h"
#include "app/show/target.h"
#include "app/windows/panel_paint.h"
#include "app/windows/pill_window.h"
#include "app/windows/secondary.h"
#include "app/workers/spawn.h"
#include "model/debug_log.h"
#include "ui/panel/screen_context.h"

namespace app {

using pv::json::Value;
using windows::Rect;
using windows::Viewport;

namespace {

constexpr double kPanelFadeSeconds = 0.12;
constexpr std::string_view kFrozenTexture = "point-ask/frozen";
constexpr std::chrono::milliseconds kTipRecheck{100};
constexpr const char* kNoClickThrough =
    "Pyrvane couldn't draw a click-through overlay on this desktop. The place is marked on the captured "
    "picture "
    "instead.";

}  // namespace

void App::run_windows(windows::WindowLayer& layer) {
    const Instant now = clock_->now();
    windows::PillWindow& pill = windows.pill;
    // The hidden flag is copied before the pill's window work so that work sees this frame's
    // value.
    pill.hidden = pill_hidden;
    windows::PillInputs in{
        now,  frames, scale, model.prefs.edge, model.prefs.pill_top, model.dictating, model.panel.has_value(),
        quit_};
    // The returned expansion is stored in the model and then handed to draw_pill below, so the
    // body draws the state the window work settled on.
    model.pill_expanded = windows::pill_window_work(pill, layer, in, clipboard_text);

    // While a capture waits, the frame only advances its countdown, starting the worker it hands
    // back with this frame's sender, and asks for another frame right away. The panel is shown at
    // full opacity and the select window is cleared. The frame then ends without the pill body,
    // tip, menu or dialogs.
    if (windows.capture.capture_pending) {
        if (auto worker = windows::capture_countdown(windows.capture)) worker(worker_sender());
        toolkit_->request_repaint();
        show_panel_window(layer, true);
        show_select_window(layer, true);
        layer.end_frame();
        return;
    }

    // pill_acted is true when drawing the pill body added any action, judged by the size of the
    // action list before and after.
    const std::size_t before_pill = actions.size();
    windows::PillAnswer answer = layer.draw_pill(model, model.pill_expanded, actions);
    pill_acted = actions.size() > before_pill;
    // A drop stores the new edge and height share in the preferences and writes the state file at
    // once.
    if (auto drop = windows::pill_after_body(windows, layer, answer, now)) {
        model.prefs.edge = drop->edge;
        model.prefs.pill_top = drop->pill_top;
        save_state();
    }

    // When the tip has text but no rectangle yet, a frame is asked for within 100 ms so it is
    // checked again even when nothing else asks for one.
    if (auto rect = windows::tip_window(windows.tip, pill, model.prefs.edge)) {
        Viewport tip{Viewport::Kind::Tip, "pyrvane-tip", windows::kTipTitle, *rect, *windows.tip.text, {}};
        layer.show_viewport(tip);
        // Styling is tried again on each frame until it succeeds.
        if (!windows.tip.styled) windows.tip.styled = layer.style_borderless_window(windows::kTipTitle);
    } else if (windows.tip.text) {
        toolkit_->request_repaint_after(kTipRecheck);
    }

    show_panel_window(layer, false);
    show_select_window(layer, false);
    show_menu_window(layer);

    // The welcome deadline fires at most once: it is cleared before the current step is noted as
    // shown.
    if (welcome_at && now >= *welcome_at) {
        welcome_at.reset();
        note_welcome_shown(model.prefs.welcome_step);
    }
    show_dialogs(layer);
    layer.end_frame();
}

void App::show_panel_window(windows::WindowLayer& layer, bool capture_pending) {
    windows::PanelWindow& panel = windows.panel;
    // With no panel view, panel_closed handles the window state and nothing is shown.
    if (!model.panel) {
        windows::panel_closed(panel);
        return;
    }
    const Instant now = clock_->now();
    const Rect& monitor = windows.pill.monitor;
    Rect rect = windows::panel_window(panel, windows.pill, model.prefs.edge, now);

    // In Show me, the target box is mapped onto the screen in pixels and divided by the scale into
    // points. If the panel grown by 16 overlaps it, the panel moves sideways. x1 is set first
    // because width() still reads the old x0.
    if (model.panel == model::View::ShowMe && show_me.display && model.guide) {
        auto box = show::read_target_box(*model.guide);
        auto target = box ? show::target_rect_on_screen(*show_me.display, show_me.display_scale,
                                                        show_me.image_width, show_me.image_height, *box)
                          : std::nullopt;
        if (target) {
            if (auto x = windows::panel_clear_of(rect, target->divided(scale), monitor)) {
                rect.x1 = *x + rect.width();
                rect.x0 = *x;
            }
        }
    }
    // Tool-window styling is tried on every fifth frame until it succeeds.
    if (!panel.styled && frames % 5 == 0) panel.styled = layer.style_tool_window(windows::kPanelTitle, true);

    Viewport viewport{Viewport::Kind::Panel, "pyrvane-panel", windows::kPanelTitle, rect, {}, {}};
    // The captured limit keeps the painted content 16 points short of the monitor's height.
    const float height_limit = monitor.height() - 16;
    viewport.content = [this, height_limit](const assets::Assets& images) {
        // The same home folder the launch checks its task folder against.
        static const std::string home = home_folder();
        // Motion stays on in the panel: only Show me's overlay reads the desktop's wish for
        // reduced motion.
        ui::ScreenContext ctx{model,   inputs, ui,
                              actions, images, ui::Environment{home, clock_->now_millis(), false}};
        // The context gets the Ask memory by pointer, and the captured picture only when one is
        // held and not empty.
        ctx.ask = &ask_memory;
        if (show_me.guide_picture && !show_me.guide_picture->empty())
            ctx.show_me_picture = ui::CapturedPicture{*show_me.guide_picture, show_me.image_width,
                                                      show_me.image_height, show_me.picture_version};
        windows::paint_panel_window(ctx, height_limit);
    };
    // focus_once is read and cleared in one step, so the panel asks for focus on one frame only.
    viewport.take_focus = std::exchange(panel.focus_once, false);
    // Whether files are being dragged over the panel is read from the layer before this frame's
    // panel is shown.
    ask_memory.files_hovering = layer.files_held_over(viewport.id);
    // Opacity rises with the time since opening and reaches 1 at 0.12 s, so 0.06 s after opening
    // gives 0.5. While a capture waits it is always 1.
    double shown = std::chrono::duration<double>(now - *panel.opened_at).count();
    viewport.opacity = capture_pending ? 1.0f : static_cast<float>(std::min(1.0, shown / kPanelFadeSeconds));
    windows::ViewportAnswer answer = layer.show_viewport(viewport);
    // Counted from now, when the toast is on the screen, not from when it was
    // set: a slow frame or a panel opened later shortens nothing.
    if (!capture_pending) note_toast_drawn();
    // Closed from outside (its window destroyed, or a window manager's close).
    if (answer.close_requested) actions.push_back(Action::SetView{std::nullopt});

    // The reported content height becomes the panel's height. A change of 0.5 or less is ignored,
    // and the result is capped, so on an 800-high monitor a report of 900 gives 784.
    float largest = monitor.height() - 16;
    if (answer.content_height)
        panel.height = windows::panel_height_after(panel.height, *answer.content_height, largest);

    // What decides whether losing focus closes the panel: being in Show me, a non-empty draft for
    // the current recipient, and dictation that is recording.
    windows::PanelKeeps keeps;
    keeps.show_me_view = model.panel == model::View::ShowMe;
    if (inputs.drafts.recipient) {
        auto draft = inputs.drafts.drafts.find(*inputs.drafts.recipient);
        keeps.draft = draft != inputs.drafts.drafts.end() && !draft->second.text.empty();
    }
    keeps.dictating = dictation.recording;
    if (windows::panel_focus_closes(panel, answer.focus, keeps))
        actions.push_back(Action::SetView{std::nullopt});
}

void App::show_select_window(windows::WindowLayer& layer, bool capture_pending) {
    using model::PointAskPhase;
    // Any phase other than Selecting forgets the select state and its styling, and drops the
    // frozen texture, so the next selection starts from scratch.
    if (model.point_ask.phase != PointAskPhase::Selecting) {
        select_state = {};
        windows.select_styled = false;
        if (frozen_texture) layer.drop_picture(kFrozenTexture);
        frozen_texture.reset();
    }
    // When Closed, the card's styling and kept position are also forgotten, so the next card is
    // placed fresh beside its own selection.
    if (model.point_ask.phase == PointAskPhase::Closed) {
        windows.card_styled = false;
        windows.card_position.reset();
        return;
    }
    if (model.point_ask.phase == PointAskPhase::Selecting) {
        // While a capture waits, no select window is shown, and its state is cleared so it
        // restarts once the capture is done.
        if (capture_pending) {
            select_state = {};
            windows.select_styled = false;
            return;
        }
        select_region(layer);
        return;
    }
    // The card needs a selection. The selection is kept in pixels and turned into points here.
    if (!point_ask.selection) return;
    Rect selection = point_ask.selection->divided(scale);
    // The position card_place returns is stored back, so on later frames the card keeps its x and
    // only has its y clamped again.
    windows::CardPlace place =
        windows::card_place(selection, windows.pill.monitors, windows.card_height, windows.card_position);
    windows.card_position = place.position;
    // The card takes the keys when it opens (Escape closes it, the question
    // is typed into it), also where no window manager gives the focus.
    const bool focus_card = !windows.card_styled && !capture_pending;
    if (!windows.card_styled && !capture_pending)
        windows.card_styled = layer.style_tool_window(windows::kCardTitle, true);
    Viewport viewport{Viewport::Kind::Card,
                      "pyrvane-card",
                      windows::kCardTitle,
                      {place.position.x, place.position.y, place.position.x + windows::kCardWidth,
                       place.position.y + place.height},
                      {},
                      {}};
    viewport.take_focus = focus_card;
    std::optional<float> drawn;
    // drawn is captured by reference. The content callback sets it while show_viewport runs, and
    // the height is read after that returns.
    viewport.content = [this, &drawn, &layer, capture_pending,
                        available = place.available](const assets::Assets& images) {
        // The same home folder the launch checks its task folder against.
        static const std::string home = home_folder();
        ui::point_ask::CardData card{model,
                                     inputs,
                                     ui,
                                     card_memory,
                                     actions,
                                     images,
                                     layer.texture_sink(),
                                     ui::Environment{home, clock_->now_millis(), false}};
        drawn = ui::select::card_viewport(card, capture_pending, available);
    };
    // Closed from outside, the card ends Point & Ask as its close button does.
    if (layer.show_viewport(viewport).close_requested) actions.push_back(Action::ResetPointAsk{});
    // The card remembers the height it drew, capped at the height available on its monitor.
    if (drawn) windows.card_height = std::min(*drawn, place.available);
}

// The Select window over the frozen display (or, without one, the display
// under the pill), and what its outcome does.
void App::select_region(windows::WindowLayer& layer) {
    Rect display;
    // A frozen capture carries its own display bounds. Without one, the monitor under the pill's
    // centre is used.
    if (point_ask_frozen) {
        const os::DisplayBounds& d = point_ask_frozen->display;
        display = Rect{d.left, d.top, d.right, d.bottom};
    } else {
        // The display under the pill's centre, compared in pixels.
        std::vector<Rect> displays = layer.monitor_areas();
        // With no monitor areas known, nothing is drawn this frame.
        if (displays.empty()) return;
        display = displays.front();
        if (windows.pill.last_position) {
            // The pill's position in points is turned into pixels, with an assumed 50 x 50 size
            // when none is known. For example, a pill at (1860, 600) sized 50 x 213 at scale 2
            // gives a centre of (3770, 1413).
            windows::Size size = windows.pill.last_size.value_or(windows::Size{50, 50});
            windows::Point centre{(windows.pill.last_position->x + size.width / 2) * scale,
                                  (windows.pill.last_position->y + size.height / 2) * scale};
            display = windows::monitor_at(displays, centre);
        }
    }
    if (!windows.select_styled) windows.select_styled = layer.style_tool_window(windows::kSelectTitle, true);
    // The frozen picture is uploaded when no texture exists yet, or when the changed flag is set;
    // the exchange clears that flag.
    if (point_ask_frozen && (!frozen_texture || std::exchange(point_ask_frozen_changed, false)))
        frozen_texture = layer.upload_picture(kFrozenTexture, *point_ask_frozen->picture);

    windows::Placement place = windows::select_window(display, scale);
    Viewport viewport{Viewport::Kind::Select,
                      "pyrvane-select",
                      windows::kSelectTitle,
                      {place.position.x, place.position.y, place.position.x + place.size.width,
                       place.position.y + place.size.height},
                      {},
                      {}};
    // With no frozen texture the window is transparent, so the selection is made over the live
    // screen.
    viewport.transparent = !frozen_texture;
    viewport.content = [this](const assets::Assets&) {
        ui::select::select_viewport(select_state, frozen_texture, ImGui::GetIO().DisplaySize,
                                    model.caps.window_hit_test, scale);
    };
    // Closed from outside, the selection is cancelled as Escape cancels it.
    if (layer.show_viewport(viewport).close_requested && !select_state.decided())
        select_state.cancelled = true;
    if (!select_state.decided()) return;

    // Once decided, the select state, its styling, the frozen capture and its texture are all
    // taken out, so the next selection starts clean.
    ui::select::SelectState outcome = std::exchange(select_state, {});
    windows.select_styled = false;
    std::optional<os::SharedCapture> frozen = std::exchange(point_ask_frozen, std::nullopt);
    if (frozen_texture) layer.drop_picture(kFrozenTexture);
    frozen_texture.reset();

    // A cancel goes back to the card when an earlier selection exists, and otherwise ends Point &
    // Ask.
    if (!outcome.selected) {
        if (point_ask.selected) {
            model.point_ask.phase = model::PointAskPhase::Card;
        } else {
            reset_point_ask();
        }
        return;
    }
    const windows::Rect chosen{outcome.selected->rect.Min.x, outcome.selected->rect.Min.y,
                               outcome.selected->rect.Max.x, outcome.selected->rect.Max.y};
    const windows::Rect window{outcome.window_rect.Min.x, outcome.window_rect.Min.y,
                               outcome.window_rect.Max.x, outcome.window_rect.Max.y};
    std::optional<windows::Crop> crop;
    // The crop is measured against the frozen picture's own pixel size, and only when that picture
    // is present.
    if (frozen && frozen->picture)
        crop = windows::crop_of(window, chosen, frozen->picture->width, frozen->picture->height);
    // The selection in screen pixels is its offset inside the window, times the scale, plus the
    // display's origin. For example, with display x0 1920, window x0 0, chosen x0 100 and scale 2,
    // x0 becomes 2120.
    const windows::Rect selection{
        display.x0 + (chosen.x0 - window.x0) * scale, display.y0 + (chosen.y0 - window.y0) * scale,
        display.x0 + (chosen.x1 - window.x0) * scale, display.y0 + (chosen.y1 - window.y0) * scale};
    model::debug_line("point & ask: selected (" + std::to_string(selection.x0) + ", " +
                      std::to_string(selection.y0) + ")-(" + std::to_string(selection.x1) + ", " +
                      std::to_string(selection.y1) + ")");

    // The new generation number goes to whichever worker produces the picture for this selection.
    const std::uint64_t generation = ++point_ask.generation;
    model.point_ask.problem.reset();
    // The screenshot is marked as capturing, with its other parts empty, until the worker reports.
    model.point_ask.screenshot = model::Capture{model::Capture::State::Capturing, {}, {}};
    point_ask.selected = true;
    point_ask.selection = selection;
    model.point_ask.phase = model::PointAskPhase::Card;
    // With a usable crop, the frozen picture is cut on a worker thread. Otherwise a fresh
    // screenshot is queued to run after the capture countdown.
    if (crop) {
        worker::spawn([out = worker_sender(), picture = frozen->picture,
                       rect = shots::CropRect{crop->x, crop->y, crop->width, crop->height},
                       generation] { worker::crop_region(out, picture, rect, generation); });
    } else {
        // No frozen picture, or one the selection misses: a fresh screenshot
        // once the pill is out of the way.
        windows::queue_capture(windows.capture, [backends = backends, generation](WorkerSender sender) {
            worker::spawn([sender, backends, generation] {
                worker::save_screenshot_twin(sender, *backends, generation);
            });
        });
    }
}

void App::show_menu_window(windows::WindowLayer& layer) {
    windows::MenuWindow& menu = windows.menu;
    // The menu draws nothing unless it is open.
    if (!menu.open) return;
    // The reply recipient as the panel would pick it: the kept one while it
    // is listed, else the first live agent.
    auto items = windows::menu_items(
        model.dictating, keep_or_pick_recipient(model.agents, inputs.drafts.recipient).value_or(""));
    Rect rect = windows::menu_window(menu, model.prefs.edge, items,
                                     [&](const std::string& label) { return layer.menu_label_width(label); });
    Viewport viewport{Viewport::Kind::Menu, "pyrvane-menu", windows::kMenuTitle, rect, {}, {}};
    for (const auto& item : items) viewport.labels.push_back(item.label.value_or(""));
    viewport.opening = menu.opening;
    windows::ViewportAnswer answer = layer.show_viewport(viewport);
    if (!menu.styled) menu.styled = layer.style_borderless_window(windows::kMenuTitle);
    // A choice counts only when its index is within the items and the item has an action.
    bool chosen = answer.chosen && *answer.chosen < items.size() && items[*answer.chosen].action;
    windows::menu_after(menu, {chosen, answer.escape, answer.focus, answer.clicked_outside});
    // The action is moved out of its item only after menu_after has been told the outcome.
    if (chosen) actions.push_back(std::move(*items[*answer.chosen].action));
}

void App::show_dialogs(windows::WindowLayer& layer) {
    // Dialogs are centred on the first monitor, or on (960, 540), the middle of a 1920 x 1080
    // screen, when no monitor is known.
    windows::Point centre =
        windows.pill.monitors.empty() ? windows::Point{960, 540} : windows.pill.monitors.front().centre();
    auto centred = [&](float width, float height) {
        return Rect{centre.x - width / 2, centre.y - height / 2, centre.x + width / 2, centre.y + height / 2};
    };
    // The window's whole inner area is its screen's, drawn with the view
    // model, the home folder and the time; a screen not in this build
    // leaves it empty.
    auto body = [this](const std::function<void(ui::ScreenContext&)>& paint) {
        return [this, &paint](const assets::Assets& images) {
            static const std::string home = home_folder();
            // The usage-counts switch shows the analytics state; only the
            // Settings and Welcome windows ask for it.
            const bool usage_counts =
                (&paint == &paint_settings || &paint == &paint_welcome) && backends->usage_counts();
            ui::ScreenContext ctx{model,  inputs,
                                  ui,     actions,
                                  images, ui::Environment{home, clock_->now_millis(), false, usage_counts}};
            // An empty painter leaves the window's body blank.
            if (paint) paint(ctx);
        };
    };
    if (windows.settings_open) {
        Viewport viewport{
            Viewport::Kind::Settings, "pyrvane-settings", windows::kSettingsTitle, centred(520, 480), {}, {}};
        // The size is imposed only on the first frame after opening. Clearing the flag on close
        // makes the next opening start at 520 x 480 again.
        viewport.fixed_size = !windows.settings_sized;
        viewport.content = body(paint_settings);
        windows.settings_sized = true;
        if (layer.show_viewport(viewport).close_requested) {
            windows.settings_open = false;
            windows.settings_sized = false;
        }
    }
    if (welcome_open) {
        Viewport viewport{
            Viewport::Kind::Welcome, "pyrvane-welcome", windows::kWelcomeTitle, centred(540, 640), {}, {}};
        viewport.fixed_size = !windows.welcome_sized;
        viewport.content = body(paint_welcome);
        windows.welcome_sized = true;
        bool closed = layer.show_viewport(viewport).close_requested;
        // Until the user is welcomed, each change of the welcome step in the UI is copied into the
        // preferences and saved.
        if (!model.prefs.welcomed && ui.welcome_step != model.prefs.welcome_step) {
            model.prefs.welcome_step = ui.welcome_step;
            save_state();
        }
        if (closed) {
            windows.welcome_sized = false;
            finish_welcome();
        }
    }
}

void App::show_overlay_window(windows::WindowLayer& layer) {
    // Nothing is drawn without a title and a target, or once the overlay's time is over.
    if (!show_me.overlay_title || !show_me.target || clock_->now_millis() >= show_me.overlay_until_ms) return;
    OverlayTarget& target = *show_me.target;
    // The live reduced-motion flag from the running overlay wins over the stored one.
    target.reduced_motion = show_me.overlay && show_me.overlay->reduced_motion
                                ? show_me.overlay->reduced_motion->load()
                                : show_me.reduced_motion;
    // A scale of zero or less is treated as 1 when the display's pixels are turned into points.
    const float s = target.scale > 0 ? target.scale : 1.0f;
    Rect rect{target.display.x / s, target.display.y / s, (target.display.x + target.display.width) / s,
              (target.display.y + target.display.height) / s};
    Viewport viewport{Viewport::Kind::Overlay, "pyrvane-overlay " + target.title, target.title, rect, {}, {}};
    viewport.click_through = true;
    std::optional<show::OverlayPainted> painted;
    viewport.content = [this, &target, &painted, &layer](const assets::Assets&) {
        painted = show::paint_overlay(target, clock_->now(),
                                      [&layer](std::string_view title, const os::DisplayRect& on) {
                                          return layer.place_overlay_window(title, on);
                                      });
        // The painter may ask for a later frame, for example to keep an animation going.
        if (painted->repaint) toolkit_->request_repaint_after(*painted->repaint);
    };
    // The window's visible shape comes from what was just painted, and is empty when nothing was
    // drawn.
    viewport.visible_spans = [&painted](int width, int height) {
        if (!painted || !painted->drawing) return std::vector<os::x11_shape::Span>{};
        return show::overlay_spans(*painted->drawing, width, height);
    };
    const bool through_failed = layer.show_viewport(viewport).click_through_failed;
    // Nothing more happens when both the click-through and the placement worked.
    if (!through_failed && !target.placement_failed) return;
    // The ring cannot be shown: the panel marks the place on the captured
    // picture, and the engine is asked once to look again.
    const bool ask_again = target.placement_failed;
    // The note is set, and the debug line written, only when the note changes, so a failure
    // repeating on each frame logs once.
    if (show_me.overlay_note != kNoClickThrough) {
        show_me.overlay_note = kNoClickThrough;
        model::debug_line("show me: no click-through overlay");
    }
    // Only a placement failure hides the window and, when a run is known, asks the engine with
    // show.again for that run and step. The write's result is ignored.
    if (ask_again) {
        hide_window_by_title();
        if (show_me.run_id) {
            (void)engine->write_line(Value::object({{"type", Value::string("show.again"), {}},
                                                    {"runId", Value::string(*show_me.run_id), {}},
                                                    {"step", Value::u64(show_me.step), {}}}));
        }
    }
}

void App::start_point_ask() {
    // A start while the Select window is open is ignored.
    if (model.point_ask.phase == model::PointAskPhase::Selecting) return;
    // The generation is bumped and the cancel counter raised, and pending inputs and all held
    // pictures are dropped, before the fresh model replaces the old one.
    const std::uint64_t generation = ++point_ask.generation;
    point_ask.selected = false;
    point_ask.selection.reset();
    point_ask.cancel->fetch_add(1);
    inputs.point_ask.clear();
    point_ask_pending.clear();
    point_ask_picture.reset();
    point_ask_frozen.reset();
    model::PointAskModel fresh;
    fresh.phase = model::PointAskPhase::Selecting;
    // The recipient chosen before is kept while it is still listed; otherwise the first live agent
    // is picked.
    fresh.recipient = keep_or_pick_recipient(model.agents, model.point_ask.recipient);
    fresh.listening = dictation.for_point_ask;
    model::debug_line("point & ask: selecting, recipient " + fresh.recipient.value_or("none"));
    // The application the user points at, before the select window covers it.
    fresh.context = services_->foreground_app();
    model.point_ask = std::move(fresh);
    // Holding the hotkey talks while selecting.
    if (std::exchange(point_ask.hold_armed, false)) {
        cancel_dictation();
        start_dictation({dictation::DictationTarget::Kind::PointAsk, {}});
    }
    // The whole screen is captured once the pill is out of the way; without
    // a picture the select window shows over the live screen.
    windows::queue_capture(windows.capture, [backends = backends, generation](WorkerSender sender) {
        worker::spawn(
            [sender, backends, generation] { worker::capture_screen(sender, *backends, generation); });
    });
}

}  // namespace app
