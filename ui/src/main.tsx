import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { startPage } from "./app/start";
import "./styles.css";

void startPage({
  render(onFirstRender) {
    const host = document.getElementById("root");
    if (!host) throw new Error("index.html has no #root element");
    createRoot(host).render(
      <StrictMode>
        <App onFirstRender={onFirstRender} />
      </StrictMode>,
    );
  },
});
