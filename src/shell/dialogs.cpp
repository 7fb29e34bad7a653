/*
 * Builds GTK message, confirm, open, save and start-up failure dialogs and turns each answer into
 * one call of the caller's `done`. Each public function creates the dialog, places it with
 * `place`, adds its buttons, then hands two lambdas to `connect_response`, which shows the dialog.
 * Both lambdas hold one `done` through a shared_ptr, so the answer and the loss of the dialog
 * reach the same callback. ResponseHandler clears both lambdas when the first fires, so at most
 * one of them runs.
 */
#include "shell/dialogs.hpp"

#include <filesystem>
#include <memory>

#include <gtk/gtk.h>

namespace fennlow::shell {

namespace {

// Info, and any value outside the enum, falls through to GTK_MESSAGE_INFO.
GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Calls `respond` once with the dialog's answer, then destroys the dialog.
// A dialog destroyed without an answer (its parent went away) calls `lost`,
// so a waiting caller is always released.
struct ResponseHandler {
  std::function<void(GtkDialog*, gint)> respond;
  std::function<void()> lost;
};

// One heap ResponseHandler is tied to the "response" signal. GLib runs the second lambda as the
// closure's destroy notify when that handler is released, for example when the dialog object goes
// away, and the lambda frees the handler.
void connect_response(GtkWidget* dialog, std::function<void(GtkDialog*, gint)> respond,
                      std::function<void()> lost) {
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* h = static_cast<ResponseHandler*>(data);
        // A response after the first one finds `respond` empty and is ignored.
        if (!h->respond) return;
        // Moving `respond` into a local keeps it alive during the call, and clearing `lost` first
        // means the destroy notify triggered below does not report a loss for a dialog that was
        // answered.
        auto respond = std::move(h->respond);
        h->respond = nullptr;
        h->lost = nullptr;
        respond(d, response);
        // Destroying the dialog releases the closure, whose destroy notify deletes `h`; nothing
        // touches `h` after this line.
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      new ResponseHandler{std::move(respond), std::move(lost)},
      +[](gpointer data, GClosure*) {
        auto* h = static_cast<ResponseHandler*>(data);
        if (h->lost) h->lost();
        delete h;
      },
      GConnectFlags(0));
  // The dialog is shown only after the handler is connected, so no response can come before it.
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

// With a parent, the dialog is modal, transient for it, centred on it and destroyed along with it.
// With a null parent it is centred on the screen and kept above other windows.
void place(GtkWidget* dialog, GtkWindow* parent) {
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  }
}

GtkWidget* message_dialog(GtkWindow* parent, const MessageOptions& o, GtkButtonsType buttons) {
  // Every caller passes GTK_BUTTONS_NONE and adds its own labelled buttons. The message goes
  // through "%s", so a '%' in it is printed as text rather than read as a format directive.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             message_type(o.kind), buttons, "%s", o.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), o.title.c_str());
  place(dialog, parent);
  return dialog;
}

// Each FileFilter becomes one GTK filter named by `name`, with one glob per extension, added to
// the chooser in the order given.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      // "*" matches every file name, with or without a dot, instead of becoming "*.*".
      if (ext == "*") {
        gtk_file_filter_add_pattern(filter, "*");
        continue;
      }
      // Case-insensitive: "png" also matches "PNG".
      std::string pattern = "*.";
      // Example: "jpg2" becomes "*.[jJ][pP][gG]2"; digits and other characters are copied as they
      // are.
      for (char c : ext) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Copies a GLib-owned string and frees it; a null pointer yields an empty string.
std::string take_path(gchar* p) {
  std::string s = p ? p : "";
  g_free(p);
  return s;
}

}  // namespace

// Matching is exact and case-sensitive, so "Info" yields nullopt.
std::optional<MessageKind> parse_message_kind(const std::string& name) {
  if (name == "info") return MessageKind::Info;
  if (name == "warning") return MessageKind::Warning;
  if (name == "error") return MessageKind::Error;
  return std::nullopt;
}

void show_message(GtkWindow* parent, const MessageOptions& options, std::function<void()> done) {
  GtkWidget* dialog = message_dialog(parent, options, GTK_BUTTONS_NONE);
  // An empty ok_label falls back to the OK text that dialog_texts gives for the chosen language.
  const char* ok = options.ok_label.empty() ? dialog_texts(options.language).ok : options.ok_label.c_str();
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok, GTK_RESPONSE_OK);
  // `done` takes no answer, so pressing OK, closing the window and losing the dialog along with
  // its parent all end the same way.
  auto shared = std::make_shared<std::function<void()>>(std::move(done));
  connect_response(
      dialog, [shared](GtkDialog*, gint) { (*shared)(); }, [shared] { (*shared)(); });
}

void show_confirm(GtkWindow* parent, const MessageOptions& options, std::function<void(bool)> done) {
  GtkWidget* dialog = message_dialog(parent, options, GTK_BUTTONS_NONE);
  const DialogTexts& texts = dialog_texts(options.language);
  // Cancel is added before OK; OK is then made the default response.
  gtk_dialog_add_button(GTK_DIALOG(dialog),
                        options.cancel_label.empty() ? texts.cancel : options.cancel_label.c_str(),
                        GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.empty() ? texts.ok : options.ok_label.c_str(),
                        GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
  // Only GTK_RESPONSE_OK yields true. Cancel, closing the window (GTK_RESPONSE_DELETE_EVENT) and
  // losing the dialog along with its parent all yield false.
  connect_response(
      dialog, [shared](GtkDialog*, gint response) { (*shared)(response == GTK_RESPONSE_OK); },
      [shared] { (*shared)(false); });
}

void show_open(GtkWindow* parent, const FileDialogOptions& options,
               std::function<void(std::vector<std::string>)> done) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const DialogTexts& texts = dialog_texts(options.language);
  // Without options.title, a folder chooser gets the folder title and a file chooser the open
  // title; the accept button likewise reads "choose" or "open".
  const char* title = options.title.empty() ? (options.directory ? texts.folder_title : texts.open_title)
                                            : options.title.c_str();
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, parent, action, texts.cancel, GTK_RESPONSE_CANCEL,
                                                  options.directory ? texts.choose : texts.open,
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  place(dialog, parent);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  // Only local files are offered, so gtk_file_chooser_get_filenames below returns file-system
  // paths.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!options.default_path.empty()) {
    gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
  }
  // Filters apply to files, so a folder chooser gets none.
  if (!options.directory) add_filters(chooser, options.filters);

  auto shared = std::make_shared<std::function<void(std::vector<std::string>)>>(std::move(done));
  connect_response(
      dialog,
      [shared](GtkDialog* d, gint response) {
        std::vector<std::string> paths;
        // Any response other than Accept, including closing the window, passes an empty list.
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          for (GSList* it = files; it; it = it->next) {
            paths.push_back(take_path(static_cast<gchar*>(it->data)));
          }
          // take_path has already freed each string, so only the list cells are freed here.
          g_slist_free(files);
        }
        (*shared)(std::move(paths));
      },
      [shared] { (*shared)({}); });
}

void show_save(GtkWindow* parent, const FileDialogOptions& options,
               std::function<void(std::optional<std::string>)> done) {
  const DialogTexts& texts = dialog_texts(options.language);
  const char* title = options.title.empty() ? texts.save_title : options.title.c_str();
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, parent, GTK_FILE_CHOOSER_ACTION_SAVE, texts.cancel,
                                                  GTK_RESPONSE_CANCEL, texts.save, GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  place(dialog, parent);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK asks before replacing an existing file, so `done` may receive the path of a file that the
  // user agreed to overwrite.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!options.default_path.empty()) {
    std::filesystem::path p(options.default_path);
    std::error_code ec;
    // An existing folder is opened as it is. Otherwise the path is split: "/home/u/cut.json" opens
    // /home/u and suggests "cut.json", and a bare "cut.json" only sets the name. The error_code
    // makes a missing or unreadable path count as "not a folder" instead of throwing.
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
  // Unlike in the open dialog, filters are always added here.
  add_filters(chooser, options.filters);

  auto shared = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(done));
  connect_response(
      dialog,
      [shared](GtkDialog* d, gint response) {
        std::optional<std::string> path;
        if (response == GTK_RESPONSE_ACCEPT) {
          // A null file name becomes an empty string, so an accepted dialog always yields a value.
          path = take_path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
        }
        (*shared)(std::move(path));
      },
      [shared] { (*shared)(std::nullopt); });
}

// Builds an error dialog from the language's start-up failure texts, with OK as the only button.
// Only OK yields true; closing the window or losing the dialog yields false.
void show_startup_failure(GtkWindow* parent, UiLanguage language, std::function<void(bool)> done) {
  const DialogTexts& texts = dialog_texts(language);
  MessageOptions o;
  o.title = texts.startup_failure_title;
  o.message = texts.startup_failure_text;
  o.kind = MessageKind::Error;
  GtkWidget* dialog = message_dialog(parent, o, GTK_BUTTONS_NONE);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.ok, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
  connect_response(
      dialog, [shared](GtkDialog*, gint response) { (*shared)(response == GTK_RESPONSE_OK); },
      [shared] { (*shared)(false); });
}

}  // namespace fennlow::shell
