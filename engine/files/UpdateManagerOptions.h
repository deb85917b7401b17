#pragma once

// How one file update manager is set up. The updater uses the defaults; the
// self-patcher runs the same engine with SelfPatcher().
struct UPDATE_MANAGER_OPTIONS {
    // Fetch DownExceptPath.ini at every check and skip the entries it names.
    bool exclusions = true;
    // Run the private group check.
    bool privateGroupCheck = true;
    // Fetch a catalog into the program folder when the work folder fails.
    bool programFolderFallback = true;
    // Run the total check when no module is registered even though a private
    // catalog name is set (otherwise only the private checks run then).
    bool totalCheckWithPrivateCatalogs = false;
    // Write the "CUpdateManager" log into the program folder's daily log.
    bool writeLog = true;
    // The self-patcher's wording of the error texts ("failed download file : %s",
    // "failed extract file : %s", "failed load file : ...", "ModuenName is Null").
    bool selfPatcherTexts = false;

    // No exclusions, no group check, the work folder only, no log, its own error texts.
    static UPDATE_MANAGER_OPTIONS SelfPatcher() {
        UPDATE_MANAGER_OPTIONS options;
        options.exclusions = false;
        options.privateGroupCheck = false;
        options.programFolderFallback = false;
        options.totalCheckWithPrivateCatalogs = true;
        options.writeLog = false;
        options.selfPatcherTexts = true;
        return options;
    }
};
