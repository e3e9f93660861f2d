import { CloseIcon, MinusIcon } from "./icons";

export const MINIMIZE_NAME = "Minimize";
export const CLOSE_NAME = "Close";

// The strip carries the host's drag marker; its buttons do not, so pressing
// them never starts a window drag.
export function TitleBar(props: { showClose: boolean; onMinimize: () => void; onClose: () => void }) {
  const { showClose, onMinimize, onClose } = props;
  return (
    <div className="title-bar" data-orlune-drag-region="">
      <button type="button" className="title-bar-button title-bar-minimize" aria-label={MINIMIZE_NAME} onClick={onMinimize}>
        <MinusIcon size={15} />
      </button>
      {showClose && (
        <button type="button" className="title-bar-button title-bar-close" aria-label={CLOSE_NAME} onClick={onClose}>
          <CloseIcon size={15} />
        </button>
      )}
    </div>
  );
}
