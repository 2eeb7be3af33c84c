#include "ui/dialogs.h"

void dialog_node_properties(GNode *) {}
void context_menu(GNode *, GdkEventButton *) {}
void dialog_change_root() {}
void dialog_help() {}
GList *context_menu_labels() { return nullptr; }
