// The varnu python filter in Shotcut's filter list (MLT service
// frei0r.varnupy). Shotcut lists a frei0r filter only when a folder of
// qml/filters holds a meta.qml naming its service; ui.qml is its panel.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: qsTr("varnu python")
    keywords: qsTr('python script draw cairo code', 'search keywords for the varnu python video filter') + ' varnu python'
    mlt_service: "frei0r.varnupy"
    qml: "ui.qml"
}
