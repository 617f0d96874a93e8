#pragma once

#include <QDialog>

namespace Ui {
class DialogDonate;
}

// Payment pictures and a thank-you line; OK or closing only hides it.
class DialogDonate : public QDialog
{
    Q_OBJECT

public:
    explicit DialogDonate(QWidget *parent = nullptr);
    ~DialogDonate() override;

private slots:
    void on_pushButton_clicked();

private:
    Ui::DialogDonate *ui;
};
