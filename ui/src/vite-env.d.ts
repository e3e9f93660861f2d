/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_WEBSITE_HOST?: string;
}
