// The pack tool's subcommands; each returns the process exit code (ToolExit).
#pragma once

#include <string>
#include <vector>

#include "pack/signature.h"

int RunCreate(const std::string& out, const std::string& title, const std::vector<std::string>& files);
int RunList(const std::string& pack, bool bJson);
// Without trusted keys the packs' contents are checked; with a file of them (one base64 public key a line)
// every pack must also carry a signature by one of them, and the signer is named.
int RunVerify(const std::vector<std::string>& packs, const std::string& trustedKeys);
int RunKeygen(const std::string& keyFile);
int RunSign(const std::string& pack, const std::string& keyFile);
// A file a build wrote signed with the key file: pack.sig written beside it. Returns an exit code.
int SignPackFile(const std::string& pack, const std::string& keyFile);
int RunBuild(const std::string& batchFile, const std::vector<std::string>& sections, const std::string& signKey);
int RunExtract(const std::string& pack, const std::string& dir, bool bForce);
int RunCompress(const std::string& pack, bool bForce);
int RunDecompress(const std::string& pack, bool bForce);

struct TrustedKey;
// The keys of a file with one public key a line, into *pKeys; false (and said on stderr) when it cannot be read.
bool ReadTrustedKeyFile(const std::string& keysFile, std::vector<TrustedKey>* pKeys);
// Checks a pack's signature file against the keys: a version 2 list without reading the pack (its list in
// *pList, for the one read of the pack that checks its blocks), a version 1 signature over the whole file.
// pszKeyId (KEY_ID_TEXT_SIZE) receives the key id the file names.
SignatureStatus CheckSignatureList(const std::string& pack, const std::vector<TrustedKey>& keys, char* pszKeyId,
                                   BlockList* pList);
// Prints one line saying who signed the pack, or why its signature fails; true when it is good.
bool ReportSignature(const std::string& pack, SignatureStatus eStatus, const char* pszKeyId);
