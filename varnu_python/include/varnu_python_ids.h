// The script effect's parameter ids and the folder popup's choices: what the
// effect registers, the bridge reads, and hosts, project files and tests set.
// Ids are stable (saved projects key on them); ids 90 to 99 belong to the
// framework (varnu_ae_effect_framework.h).
#ifndef VARNU_PYTHON_IDS_H
#define VARNU_PYTHON_IDS_H

enum VarnuPythonParamId {
    kIdFloat0 = 1,  // floats 0 to 7: ids 1 to 8
    kIdPoint0 = 11, // points 0 to 3: ids 11 to 14
    kIdColor0 = 21, // colours 0 to 3: ids 21 to 24
    kIdPath0 = 31,
    kIdPath1 = 32,
    kIdLayer0 = 41, // layers 0 to 3: ids 41 to 44
    kIdFile = 70,   // the script's number: vrpy##.py
    kIdFolder = 71, // which folder the script is in: a VarnuPythonFolder
    kIdConsoleGroup = 80,
    kIdConsoleGroupEnd = 81,
    kIdStdoutShow = 82,
    kIdStdoutPoint = 83,
    kIdStderrShow = 84,
    kIdStderrPoint = 85,
    kIdParamsGroup = 86,
    kIdParamsGroupEnd = 87
};

enum VarnuPythonParamCount {
    kFloatCount = 8,
    kPointCount = 4,
    kColorCount = 4,
    kLayerCount = 4
};

// The folder popup's choices (popups count from 1).
enum VarnuPythonFolder {
    kFolderArtist = 1,
    kFolderExamples = 2
};

#endif  // VARNU_PYTHON_IDS_H
