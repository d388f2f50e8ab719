/*
 * Builds, for each of eleven dialog forms, the form's name and its controls' names by laying the
 * generated form onto a throwaway dialog and reading the names back; nothing is shown, and no data
 * folder is involved.
 */
#include "dialogs/dialogforms.h"

#include "platform/namedcontrols.h"

#include "ui_frmaccdef.h"
#include "ui_frmalteritems.h"
#include "ui_frmdoctype.h"
#include "ui_frmedititems.h"
#include "ui_frmeditranges.h"
#include "ui_frmlabdef.h"
#include "ui_frmlogon.h"
#include "ui_frmprinthistory.h"
#include "ui_frmselectdocitem.h"
#include "ui_frmselectitem.h"
#include "ui_frmsheetpreview.h"

#include <QDialog>

namespace tagora {

namespace {
template <typename Form>
DialogForm formOf()
{
    QDialog dialog;
    Form form;
    form.setupUi(&dialog);
    // Renamed before the names are read, so the list holds the names the dialogs themselves use
    // after setup, such as the "cmbAltSearchBy(0)" that FrmAlterItems looks up.
    renameIndexedControls(&dialog);
    return {dialog.objectName(), namedControls(&dialog)};
}
} // namespace

std::vector<DialogForm> DialogForms()
{
    return {formOf<Ui::FrmAccDefForm>(),        formOf<Ui::FrmAlterItemsForm>(),    formOf<Ui::FrmDocTypeForm>(),
            formOf<Ui::FrmEditItemsForm>(),     formOf<Ui::FrmEditRangesForm>(),    formOf<Ui::FrmLabDefForm>(),
            formOf<Ui::FrmLogonForm>(),          formOf<Ui::FrmPrintHistoryForm>(),         formOf<Ui::FrmSelectDocItemForm>(), formOf<Ui::FrmSelectItemForm>(),
            formOf<Ui::FrmSheetPreviewForm>()};
}

} // namespace tagora
