#include "ui/components/field_sync.h"

#include <imgui_internal.h>

#include <utility>

namespace components {

namespace {

int text_hash(const std::string& text) {
    return static_cast<int>(ImHashData(text.data(), text.size(), 0x5f17u));
}

}  // namespace

FieldSync::FieldSync(ImGuiID field, const std::string& text) : key_(field ^ 0x5f1e1d00u), text_(text) {
    const int now = text_hash(text);
    pending_ = ImGui::GetActiveID() == field && ImGui::GetStateStorage()->GetInt(key_, now) != now;
    if (ImGui::GetActiveID() != field) return;
    // Up, as far as the field knows: the key, and the keyboard navigation's
    // cancel the toolkit makes of it.
    ImGuiIO& io = ImGui::GetIO();
    hidden_ = true;
    const int escape = io.KeyMap[ImGuiKey_Escape];
    if (escape >= 0 && escape < IM_ARRAYSIZE(io.KeysDownDuration)) {
        escape_ = escape;
        escape_held_ = std::exchange(io.KeysDownDuration[escape], -1.0f);
    }
    cancel_held_ = std::exchange(io.NavInputsDownDuration[ImGuiNavInput_Cancel], -1.0f);
}

void FieldSync::apply(ImGuiInputTextCallbackData* data) {
    if (!pending_ || data->EventFlag != ImGuiInputTextFlags_CallbackAlways) return;
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, text_.data(), text_.data() + text_.size());
    pending_ = false;
    // The field's undo steps name places in the text it held: taken back
    // over the new text they would edit past its end (the toolkit aborts).
    // The new text starts a history of its own.
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID())) {
        ImStb::StbUndoState& undo = state->Stb.undostate;
        undo.undo_point = 0;
        undo.undo_char_point = 0;
        undo.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
        undo.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
    }
}

void FieldSync::done(const std::string& text) {
    ImGui::GetStateStorage()->SetInt(key_, text_hash(text));
    if (!std::exchange(hidden_, false)) return;
    ImGuiIO& io = ImGui::GetIO();
    if (escape_ >= 0) io.KeysDownDuration[escape_] = escape_held_;
    io.NavInputsDownDuration[ImGuiNavInput_Cancel] = cancel_held_;
}

int synced_text_callback(ImGuiInputTextCallbackData* data) {
    auto* field = static_cast<SyncedText*>(data->UserData);
    field->sync->apply(data);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        field->text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = field->text->data();
        return 0;
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter && data->EventChar == '\n')
        return ImGui::GetIO().KeyShift ? 0 : 1;
    return 0;
}

}  // namespace components
