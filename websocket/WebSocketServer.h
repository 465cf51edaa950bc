#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IdCustomTCPServer.h"
#include "IdHashSHA1.h"
#include "WebSocketHandshake.h"

// The connection server with the WebSocket opening handshake. The handshake state of a connection
// is its I/O handler's Tag: -1 while the upgrade request is awaited, 1 once the 101 response went
// out. The owner's OnExecute runs on every pass, before and after the upgrade. With allowed
// origins, an upgrade request from any other Origin, or with none, is refused like every other
// refused request.
class TWebSocketServer : public TIdCustomTCPServer {
 public:
  explicit TWebSocketServer(TAllowedOrigins AAllowedOrigins = {});
  ~TWebSocketServer() override;

  // Runs on the connection's thread for each upgrade request, before its 101 response goes out
  // or, when its Origin is not allowed, instead of it. AOrigin is none when the request has no
  // Origin. Set before activation, like the other events.
  std::function<void(TIdContext* AContext, const std::optional<std::u16string>& AOrigin,
                     bool AUpgraded)>
      OnUpgradeRequest;

  // The I/O handlers of the upgraded connections, in the order they upgraded, so that a broadcast
  // passes over connections that never upgraded at no cost. Guarded by the Contexts lock: read it
  // only while holding that lock. A handler is listed before its 101 response can reach the
  // client, and unlisted before its connection is freed.
  const std::vector<TIdIOHandler*>& UpgradedHandlers() const { return FUpgraded; }

  // Whether the owner should act on the messages it reads on a connection: always, unless
  // origins are restricted and the connection is not upgraded. The owner's read runs before the
  // upgrade too, so that a page of another origin could otherwise have its commands taken from
  // bytes it sends the port without WebSocket (a POST's body), though its upgrade is refused.
  // Any thread.
  bool TakesMessagesFrom(const TIdIOHandler& AIOHandler) const;

 protected:
  void DoConnect(TIdContext* AContext) override;
  bool DoExecute(TIdContext* AContext) override;
  void DoDisconnect(TIdContext* AContext) override;

 private:
  // Stateless, so every handshake runs its own computation; freed only after the destructor has
  // ended every connection thread.
  std::unique_ptr<TIdHashSHA1> HashSHA1;
  // Read by connection threads; never changed.
  const TAllowedOrigins FAllowedOrigins;
  std::vector<TIdIOHandler*> FUpgraded;
};
