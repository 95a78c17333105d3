// A machine for tests of installed languages: a language folder, the machine's journal and record folders, and a
// registry kept in a file (so that child processes share it), with installation, uninstallation and repair as a
// start of Punctaloc makes them.
#pragma once

#include <map>
#include <string>

#include "pack/install.h"
#include "pack/installed.h"
#include "pack/uninstall.h"
#include "tests/support/fake_system.h"
#include "tests/support/pack_image.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"

struct InstalledMachine {
    TempDir dir;       // the language folder "lang\" and whatever the packs write beside it
    TempDir journals;  // the machine's journal folder
    TempDir records;   // its record folder
    TempDir registry;  // the registry's file
    std::string lang = dir / "lang\\";

    InstalledMachine() { TempDir::MakeDir(lang); }

    // A system of this machine, as each start has its own.
    void Equip(FakeSystem& system) const {
        system.journalDirectories = {journals.Path()};
        system.recordDirectories = {records.Path()};
        system.registryFile = registry / "registry";
    }

    // The pack written into the language folder under its name, loaded and installed.
    InstallOutcome Install(const std::string& name, const PackImage& image, RecordingView* pView = nullptr) {
        TempDir::WriteFile(lang + name, image.Bytes());
        OwnedPack owned;
        if (!owned.Load(lang + name)) return INSTALL_PACK_DAMAGED;
        RecordingView view;
        FakeSystem system;
        Equip(system);
        InstallSeam seam{pView ? pView : &view, &system};
        return InstallPack(seam, &owned.pack);
    }
    UninstallOutcome Uninstall(const std::string& title, RecordingView* pView = nullptr) {
        RecordingView view;
        FakeSystem system;
        Equip(system);
        InstallSeam seam{pView ? pView : &view, &system};
        return UninstallLanguage(seam, lang.c_str(), title.c_str());
    }
    RepairOutcome Repair(const std::string& title, RecordingView* pView = nullptr) {
        RecordingView view;
        FakeSystem system;
        Equip(system);
        InstallSeam seam{pView ? pView : &view, &system};
        return RepairLanguage(seam, title.c_str(), nullptr);
    }
    RecordLookup Find(const std::string& title, InstalledRecord* pRecord) const {
        FakeSystem system;
        Equip(system);
        return FindInstalledRecord(system, title, pRecord);
    }
    // The detection rule: the title's key under HKEY_LOCAL_MACHINE.
    bool Detected(const std::string& title) const {
        FakeSystem system;
        Equip(system);
        return system.RegistryKeyExists(ROOT_LOCAL_MACHINE, DetectionKeyPath(title));
    }
    std::string DetectionValue(const std::string& title, const char* pszName) const {
        FakeSystem system;
        Equip(system);
        return system.RegistryText(ROOT_LOCAL_MACHINE, DetectionKeyPath(title), pszName);
    }
    // Everything of the machine that an installation changes: the folder's tree, the records, the registry.
    std::map<std::string, std::string> State() const {
        std::map<std::string, std::string> state;
        for (auto& e : TempDir::Tree(dir.Path())) state["dir/" + e.first] = e.second;
        for (auto& e : TempDir::Tree(records.Path())) state["records/" + e.first] = e.second;
        state["registry"] = TempDir::ReadFile(registry / "registry");
        return state;
    }
};
