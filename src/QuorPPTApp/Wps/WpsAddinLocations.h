#pragma once

#include <QDir>
#include <QString>

// Where WPS Office keeps its add-ons and where we keep what we back up, all under one home
// folder (tests give a temporary one).
struct WpsAddinLocations final
{
    static constexpr const char *addinName = "QuorPPTPageBridge";

    explicit WpsAddinLocations(const QString &homeFolder)
        : dataFolder(QDir::cleanPath(homeFolder + "/Library/Containers/com.kingsoft.wpsoffice.mac/Data")),
          jsaddons(dataFolder + "/.kingsoft/wps/jsaddons"),
          registry(jsaddons + "/publish.xml"),
          blockList(jsaddons + "/jsaddinblockhost.ini"),
          blockListBackup(jsaddons + "/jsaddinblockhost.ini.quor.bak"),
          applicationSupport(QDir::cleanPath(homeFolder + "/Library/Application Support")),
          backupFolder(applicationSupport + "/QuorPPTGlasses/QuorPPT-config-backups"),
          registryBackup(backupFolder + "/publish.xml.bak"),
          addinFolder(jsaddons + '/' + addinName)
    {
    }

    QString dataFolder;
    QString jsaddons;
    QString registry;
    QString blockList;
    QString blockListBackup;
    QString applicationSupport;
    QString backupFolder;
    QString registryBackup;
    QString addinFolder;
};
